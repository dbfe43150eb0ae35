#include "tests/fakes/TestEnvironment.h"

#include <QApplication>
#include <ctime>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Temporary HOME and XDG folders before anything reads them: the settings store, the game's
    // configuration file and the desktop entries all hang off them.
    TestEnvironment environment;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The "Updated" item shows the feed's time in the computer's zone; fix the zone.
    qputenv("TZ", "UTC");
    tzset();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
