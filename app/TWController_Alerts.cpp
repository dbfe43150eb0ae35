#include "TWController.h"

// Filled in by the Alerts work; kept empty so the application links meanwhile.
void TWController::checkRules(const QString &, int, int)
{
}
