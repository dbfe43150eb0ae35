/*
 * Maps one server's load change onto the alert rules that fire for it: loadForRule judges a single
 * rule by server name and reason, and firings walks the list in order, collecting each rule that
 * fires with the load its action receives.
 */
#include "core/RuleMatcher.h"

#include "core/Load.h"

namespace RuleMatcher {

std::optional<Load::Code> loadForRule(
    const TWRules &rule, const QString &serverName, Load::Code newLoad, Load::Code previousLoad)
{
    // The name must match exactly, so a rule for another server never fires.
    if (rule.serverName() != serverName)
        return std::nullopt;
    bool fires = false;
    switch (rule.reasons()) {
    case TWRules::ChangesLoad:
        fires = true;
        break;
    case TWRules::ChangesToLight:
        fires = newLoad == Load::Low;
        break;
    case TWRules::ChangesToMedium:
        fires = newLoad == Load::Medium;
        break;
    case TWRules::ChangesToHeavy:
        fires = newLoad == Load::High;
        break;
    case TWRules::BecomesQueued:
        fires = newLoad == Load::Queued;
        break;
    case TWRules::ComesOnline:
        // ComesOnline looks at the previous load: any change away from Down fires it, whatever the
        // new load is.
        fires = previousLoad == Load::Down;
        break;
    case TWRules::GoesOffline:
        fires = newLoad == Load::Down;
        break;
    // A reason outside the listed ones never fires.
    default:
        break;
    }
    return fires ? std::optional<Load::Code>(newLoad) : std::nullopt;
}

QList<Firing> firings(
    const QList<TWRules> &rules, const QString &serverName, Load::Code newLoad, Load::Code previousLoad)
{
    QList<Firing> result;
    // Equal loads fire nothing, so ChangesLoad and ComesOnline only ever see a real change.
    if (newLoad == previousLoad)
        return result;
    for (const TWRules &rule : rules) {
        if (auto load = loadForRule(rule, serverName, newLoad, previousLoad))
            result.append(Firing { rule, *load });
    }
    return result;
}

} // namespace RuleMatcher
