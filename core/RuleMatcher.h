#pragma once

#include "core/TWRules.h"

#include <QList>
#include <QString>
#include <optional>

// Decides which alert rules fire for one load change of one server. Widget-free, so the firing
// table is tested without a controller.
namespace RuleMatcher {

// The load handed to the rule's action when it fires for this change, or nullopt when it does not.
std::optional<int> loadForRule(const TWRules &rule, const QString &serverName, int newLoad, int previousLoad);

struct Firing {
    TWRules rule;
    int load = 0;
};

// The rules that fire, in list order. A change to the same load fires nothing.
QList<Firing> firings(const QList<TWRules> &rules, const QString &serverName, int newLoad, int previousLoad);

} // namespace RuleMatcher
