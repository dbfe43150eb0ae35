#include "AlertActions.h"

#include <DesktopNotifications.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>

Q_LOGGING_CATEGORY(lcAlerts, "tarnwick.alerts")

namespace {

// Marks one handed-over action as finished, either when finish is called or when the last copy of
// finish goes away uncalled (an action that lost it, or a hand-over event that was never delivered),
// so a waiting rule check can never be left waiting for a call that will not come.
class Completion {
public:
    Completion(std::function<void()> signal)
        : m_signal(std::move(signal))
    {
    }
    ~Completion() { fire(); }
    Completion(const Completion &) = delete;
    Completion &operator=(const Completion &) = delete;

    void fire()
    {
        if (m_signal) {
            auto signal = std::move(m_signal);
            m_signal = nullptr;
            signal();
        }
    }

private:
    std::function<void()> m_signal;
};

AlertActions::Finish finishFor(const std::shared_ptr<Completion> &completion)
{
    return [completion] { completion->fire(); };
}

QString minutesText(std::chrono::milliseconds duration)
{
    return QString::number(double(duration.count()) / 60000.0, 'g', 3);
}

} // namespace

AlertActions::AlertActions(QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
    , m_notifications(new DesktopNotifications(this))
{
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AlertActions::abandon);
}

AlertActions::~AlertActions()
{
    abandon();
}

bool AlertActions::isAbandoned() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->abandoned;
}

void AlertActions::abandon()
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->abandoned)
            return;
        m_shared->abandoned = true;
    }
    m_shared->finished.notify_all();
    emit abandoned();
    // A script still running at exit is asked to stop; it is not left behind unsupervised.
    const auto processes = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
    for (QProcess *process : processes) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(int(kScriptStopGrace.count())))
            process->kill();
    }
}

bool AlertActions::perform(Action action)
{
    if (isAbandoned())
        return false;

    if (QThread::currentThread() == thread()) {
        // On the UI thread itself a hand-over would wait for this very thread: run it here.
        struct State {
            bool done = false;
            QPointer<QEventLoop> loop;
        };
        auto state = std::make_shared<State>();
        action(finishFor(std::make_shared<Completion>([state] {
            state->done = true;
            if (state->loop)
                state->loop->quit();
        })));
        if (!state->done) {
            QEventLoop loop;
            state->loop = &loop;
            connect(this, &AlertActions::abandoned, &loop, &QEventLoop::quit);
            if (!state->done && !isAbandoned())
                loop.exec();
        }
        return state->done;
    }

    const std::shared_ptr<Shared> shared = m_shared;
    auto done = std::make_shared<bool>(false);
    auto completion = std::make_shared<Completion>([shared, done] {
        {
            std::lock_guard lock(shared->mutex);
            *done = true;
        }
        shared->finished.notify_all();
    });
    QMetaObject::invokeMethod(
        this,
        [this, action = std::move(action), completion]() mutable {
            if (isAbandoned())
                return;
            action(finishFor(completion));
        },
        Qt::QueuedConnection);
    completion.reset(); // from here only the UI thread's copies keep the action unfinished

    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return *done || shared->abandoned; });
    return *done;
}

int AlertActions::runningScripts() const
{
    const auto processes = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
    return int(std::count_if(processes.cbegin(), processes.cend(),
        [](const QProcess *process) { return process->state() != QProcess::NotRunning; }));
}

void AlertActions::runScript(const QString &program, Finish finish)
{
    if (isAbandoned()) {
        finish();
        return;
    }
    auto *process = new QProcess(this);
    process->setProgram(program);
    // The script gets no arguments, no input, and its output is not ours to show.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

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
        end();
        process->terminate();
        QTimer::singleShot(kScriptStopGrace, process, [process] { process->kill(); });
    });
    process->start();
    if (process->state() != QProcess::NotRunning)
        limit->start();
}
