#include "TWController.h"

// Filled in by the Crash work; kept empty so the application links meanwhile.
void TWController::configureCrashReporter()
{
}
