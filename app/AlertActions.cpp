/*
 * Runs alert-rule actions on the UI thread for callers that wait, and runs alert scripts as child
 * processes with a time limit. One stop source links the two. abandon() requests the stop once.
 * After that, perform() refuses new work, the waits it hands the token to can end, and running
 * child QProcess objects are terminated. Each script's finish callback lives in shared storage, so
 * whichever comes first of exit, start failure or timeout calls it.
 */
#include "app/AlertActions.h"

#include "platform/DesktopNotifications.h"
#include "platform/UiThread.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <algorithm>

Q_LOGGING_CATEGORY(lcAlerts, "tarnwick.alerts")

namespace {

QString minutesText(std::chrono::milliseconds duration)
{
    // Minutes with at most three significant digits: 600000 ms gives "10", 100000 ms gives "1.67".
    return QString::number(double(duration.count()) / 60000.0, 'g', 3);
}

} // namespace

AlertActions::AlertActions(QObject *parent)
    : QObject(parent)
    , m_notifications(new DesktopNotifications(this))
{
    // Without an application object there is no aboutToQuit, so abandon() runs only from the
    // destructor or an explicit call.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AlertActions::abandon);
}

AlertActions::~AlertActions()
{
    abandon();
}

bool AlertActions::isAbandoned() const
{
    return m_abandon.stop_requested();
}

void AlertActions::abandon()
{
    // Releases a rule check waiting for an action, on whichever thread it waits.
    if (!m_abandon.request_stop())
        return;
    // Reached once only: request_stop() is true just for the first call, so the destructor after
    // aboutToQuit does nothing more.
    emit abandoned();
    // A script still running at exit is asked to stop; it is not left behind unsupervised.
    const auto processes = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
    for (QProcess *process : processes) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        // Blocks the UI thread for up to kScriptStopGrace per script; two scripts that ignore
        // terminate delay exit by about 10 s.
        if (!process->waitForFinished(int(kScriptStopGrace.count())))
            process->kill();
    }
}

bool AlertActions::perform(Action action)
{
    if (isAbandoned())
        return false;
    return UiThread::startAndWait(
        [self = QPointer<AlertActions>(this), action = std::move(action)](UiThread::Done done) {
            // The object may be gone or abandoned by the time this runs. The action is then
            // skipped and done is dropped, which counts as finished.
            if (self && !self->isAbandoned())
                action(std::move(done));
        },
        m_abandon.get_token());
}

int AlertActions::runningScripts() const
{
    const auto processes = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
    // Ended processes stay children until their deleteLater runs, but they are NotRunning and so
    // are not counted.
    return int(std::count_if(processes.cbegin(), processes.cend(),
        [](const QProcess *process) { return process->state() != QProcess::NotRunning; }));
}

void AlertActions::runScript(const QString &program, Finish finish)
{
    if (isAbandoned()) {
        // Even a refused run reports its end, so a caller waiting on finish goes on.
        finish();
        return;
    }
    auto *process = new QProcess(this);
    process->setProgram(program);
    // The script gets no arguments, no input, and its output is not ours to show.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    // The three handlers below share finish, and end() moves it out before calling it, so it runs
    // at most once. After a timeout, the later finished signal finds it empty.
    auto pending = std::make_shared<Finish>(std::move(finish));
    auto end = [pending] {
        if (*pending) {
            Finish call = std::move(*pending);
            *pending = nullptr;
            call();
        }
    };

    auto *limit = new QTimer(process);
    limit->setSingleShot(true);
    limit->setInterval(m_scriptTimeLimit);
    connect(process, &QProcess::finished, process, [process, end, limit](int exitCode, QProcess::ExitStatus status) {
        limit->stop();
        qCDebug(lcAlerts) << "alert script ended:" << process->program() << "exit code" << exitCode
                          << (status == QProcess::CrashExit ? "(crashed or stopped)" : "");
        end();
        process->deleteLater();
    });
    connect(process, &QProcess::errorOccurred, process, [process, end](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        // Not shown to the user: a rule's script that cannot run simply does nothing.
        qCInfo(lcAlerts) << "alert script could not be started:" << process->program() << process->errorString();
        end();
        process->deleteLater();
    });
    connect(limit, &QTimer::timeout, process, [this, process, end] {
        qCWarning(lcAlerts).noquote() << QStringLiteral("alert script %1 still runs after %2 minutes; it is stopped "
                                                        "and the refresh goes on")
                                             .arg(process->program(), minutesText(m_scriptTimeLimit));
        // finish comes before the stop so the refresh goes on at once. The finished handler
        // deletes the process once it has exited.
        end();
        process->terminate();
        // With process as context, the kill is dropped if the process was already deleted within
        // the grace.
        QTimer::singleShot(kScriptStopGrace, process, [process] { process->kill(); });
    });
    process->start();
    if (process->state() != QProcess::NotRunning)
        limit->start();
}
