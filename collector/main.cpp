// Tarnwick Crash Collector: started by Tarnwick after a crash, with no arguments.

#include "collector/TWCrashApp.h"
#include "platform/InstanceLock.h"
#include "platform/MessageBoxAlertPresenter.h"
#include "translations/AppTranslations.h"

#include <QApplication>

#include <csignal>

int main(int argc, char **argv)
{
    // The standard error inherited from the crashed application is often a pipe nobody reads any
    // more; a log line must not end the collector.
    std::signal(SIGPIPE, SIG_IGN);
    // One report window at a time: a collector offering a report already shows this one's log or
    // leaves it in place for the next start.
    const InstanceLock instance(QStringLiteral("tarnwick-crash-collector"));
    if (instance.state() == InstanceLock::State::TakenByAnother)
        return 0;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick Crash Collector"));
    AppTranslations::install();

    MessageBoxAlertPresenter alerts;
    TWCrashApp collector(&alerts);
    QApplication::setQuitOnLastWindowClosed(collector.applicationShouldTerminateAfterLastWindowClosed(&application));
    // Queued, so an end decided before the loop runs (no log, no window) still ends it.
    QObject::connect(&collector, &TWCrashApp::finished, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    collector.awakeFromNib();

    const int status = QApplication::exec();
    return status;
}
