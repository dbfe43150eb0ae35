#include "TWController.h"

#include "CrashCapture.h"

void TWController::configureCrashReporter()
{
    CrashCapture::configure(CrashCapture::collectorBesideExecutable());
}
