/*
 * Runs the alert rules for one server's load change, taking the rule list from the settings store
 * and handing each firing rule to the sink one at a time.
 */
#include "core/RuleCheck.h"

#include "core/Preferences.h"
#include "core/RuleActionSink.h"
#include "core/RuleMatcher.h"
#include "platform/UserDefaults.h"

namespace RuleCheck {

QList<TWRules> storedRules()
{
    return Preferences::preferencesFromDefaults(UserDefaults::standard())
        .value(QStringLiteral("Rules"))
        .value<QList<TWRules>>();
}

void check(const QList<TWRules> &rules, const QString &serverName, Load::Code newLoad, Load::Code previousLoad,
    RuleActionSink &sink)
{
    for (const RuleMatcher::Firing &firing : RuleMatcher::firings(rules, serverName, newLoad, previousLoad)) {
        // Checked before each action, so a quit during a long action keeps the remaining rules
        // from starting.
        if (sink.isAbandoned())
            return;
        sink.performAction(firing.rule, firing.load);
    }
}

} // namespace RuleCheck
