/*
 * Points crash capture at the collector found beside the application's executable folder.
 */
#include "app/TWController.h"

#include "app/CollectorLocation.h"
#include "app/CrashCapture.h"

#include <QCoreApplication>

void TWController::configureCrashReporter()
{
    CrashCapture::configure(CollectorLocation::forExecutableFolder(QCoreApplication::applicationDirPath()));
}
