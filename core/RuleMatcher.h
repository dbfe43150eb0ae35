#pragma once

#include "core/Load.h"
#include "core/TWRules.h"

#include <QList>
#include <QString>
#include <optional>

// Decides which alert rules fire for one load change of one server. Widget-free, so the firing
// table is tested without a controller.
namespace RuleMatcher {

// The load handed to the rule's action when it fires for this change, or nullopt when it does not.
std::optional<Load::Code> loadForRule(
    const TWRules &rule, const QString &serverName, Load::Code newLoad, Load::Code previousLoad);

struct Firing {
    TWRules rule;
    Load::Code load = Load::Down;
};

// The rules that fire, in list order. A change to the same load fires nothing.
QList<Firing> firings(
    const QList<TWRules> &rules, const QString &serverName, Load::Code newLoad, Load::Code previousLoad);

} // namespace RuleMatcher
