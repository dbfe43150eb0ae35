#include "TWController.h"

#include "CollectorLocation.h"
#include "CrashCapture.h"

#include <QCoreApplication>

void TWController::configureCrashReporter()
{
    CrashCapture::configure(CollectorLocation::forExecutableFolder(QCoreApplication::applicationDirPath()));
}
