#pragma once

#include "core/Load.h"

class TWRules;

// What the rule check needs of the side that carries out alert actions, so the check itself stays
// free of widgets. The controller implements it.
class RuleActionSink {
public:
    virtual ~RuleActionSink() = default;
    // True once the application is quitting: no further action is started.
    virtual bool isAbandoned() const = 0;
    // Carries out the rule's action for this load and returns once it has finished.
    virtual void performAction(const TWRules &rule, Load::Code load) = 0;
};
