#pragma once

#include "core/Load.h"
#include "core/TWRules.h"

#include <QList>
#include <QString>

class RuleActionSink;

// The alert rule check run for each load change a refresh finds.
namespace RuleCheck {

// The rule list as the settings store holds it: rules applied in the preferences window are written
// at once, so they fire from the next load change on.
QList<TWRules> storedRules();

// Hands every rule that fires for this change to the sink, in list order, each after the previous
// action has finished; stops as soon as the sink is abandoned.
void check(const QList<TWRules> &rules, const QString &serverName, Load::Code newLoad, Load::Code previousLoad,
    RuleActionSink &sink);

} // namespace RuleCheck
