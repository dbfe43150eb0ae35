#include "TWController.h"

// Filled in by the Updates work; kept empty so the application links meanwhile.
void TWController::runUpdatesOnThread(QTimer *)
{
}

void TWController::checkUpdates(QObject *)
{
}

void TWController::checkUpdates()
{
}
