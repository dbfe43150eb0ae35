#include "platform/UiThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// One lock and one wake-up for every hand-over: they are few, and a release must reach them all.
struct Gate {
    std::mutex mutex;
    std::condition_variable_any changed;
    const QCoreApplication *hooked = nullptr;
    bool released = false;
};

Gate &gate()
{
    static Gate instance;
    return instance;
}

// Connects the release to the application's quit, once per application.
void hook(QCoreApplication *application)
{
    Gate &g = gate();
    std::lock_guard lock(g.mutex);
    if (g.hooked == application)
        return;
    g.hooked = application;
    g.released = false;
    QObject::connect(application, &QCoreApplication::aboutToQuit, [] { UiThread::release(); });
}

enum class Stage { Waiting, Running, Done, Dropped, Abandoned };

struct Handoff {
    Stage stage = Stage::Waiting;

    // Moves from `from` to `to` and wakes the waiters; nothing when the stage has moved on already.
    void advance(Stage from, Stage to)
    {
        Gate &g = gate();
        {
            std::lock_guard lock(g.mutex);
            if (stage != from)
                return;
            stage = to;
        }
        g.changed.notify_all();
    }
};

// Fires once: when called, or when its last holder drops it uncalled.
class Completion {
public:
    explicit Completion(std::function<void()> signal)
        : m_signal(std::move(signal))
    {
    }
    ~Completion() { fire(); }
    Completion(const Completion &) = delete;
    Completion &operator=(const Completion &) = delete;

    void fire()
    {
        if (auto signal = std::exchange(m_signal, nullptr))
            signal();
    }

private:
    std::function<void()> m_signal;
};

UiThread::Done doneOf(std::function<void()> signal)
{
    auto completion = std::make_shared<Completion>(std::move(signal));
    return [completion] { completion->fire(); };
}

// Hands start over to the application's thread and waits. waitWhileRunning: work that has begun is
// waited for even after a stop or release (it uses the caller's stack).
bool handOver(QCoreApplication *application, std::function<void(UiThread::Done)> start, const std::stop_token &stop,
    bool waitWhileRunning)
{
    hook(application);
    if (stop.stop_requested() || UiThread::released())
        return false;

    auto handoff = std::make_shared<Handoff>();
    // Ends the wait when the posted call is destroyed unrun with the application's pending events.
    auto droppedUnrun = std::make_shared<Completion>([handoff] { handoff->advance(Stage::Waiting, Stage::Dropped); });
    QMetaObject::invokeMethod(
        application,
        [droppedUnrun, handoff, start = std::move(start)] {
            {
                std::lock_guard lock(gate().mutex);
                // A waiter that gave up has left; its work is not run.
                if (handoff->stage != Stage::Waiting)
                    return;
                handoff->stage = Stage::Running;
            }
            start(doneOf([handoff] { handoff->advance(Stage::Running, Stage::Done); }));
        },
        Qt::QueuedConnection);
    droppedUnrun.reset();

    Gate &g = gate();
    std::unique_lock lock(g.mutex);
    const auto ended = [&] { return handoff->stage == Stage::Done || handoff->stage == Stage::Dropped; };
    g.changed.wait(lock, stop, [&] { return ended() || g.released; });
    if (ended())
        return handoff->stage == Stage::Done;
    if (handoff->stage == Stage::Running && waitWhileRunning) {
        g.changed.wait(lock, ended);
        return handoff->stage == Stage::Done;
    }
    handoff->stage = Stage::Abandoned;
    return false;
}

} // namespace

namespace UiThread {

bool isCurrent()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

void post(QObject *context, std::function<void()> work)
{
    QObject *receiver = context ? context : QCoreApplication::instance();
    if (receiver)
        QMetaObject::invokeMethod(receiver, std::move(work), Qt::QueuedConnection);
}

bool runAndWait(const std::function<void()> &work, const std::stop_token &stop)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread()) {
        work();
        return true;
    }
    return handOver(
        application,
        [&work](Done done) {
            work();
            done();
        },
        stop, true);
}

bool startAndWait(std::function<void(Done done)> work, const std::stop_token &stop)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread())
        return handOver(application, std::move(work), stop, false);

    if (application)
        hook(application);
    if (stop.stop_requested() || (application && released()))
        return false;
    // On the application's thread a hand-over would wait for this very thread: start it here.
    struct Local {
        bool done = false;
        QPointer<QEventLoop> loop;
    };
    auto local = std::make_shared<Local>();
    work(doneOf([local] {
        local->done = true;
        if (local->loop)
            local->loop->quit();
    }));
    if (local->done || !application)
        return local->done;
    QEventLoop loop;
    local->loop = &loop;
    QObject::connect(application, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    const std::stop_callback onStop(
        stop, [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    if (!local->done && !stop.stop_requested() && !released())
        loop.exec();
    return local->done;
}

void release()
{
    Gate &g = gate();
    {
        std::lock_guard lock(g.mutex);
        g.released = true;
    }
    g.changed.notify_all();
}

bool released()
{
    Gate &g = gate();
    std::lock_guard lock(g.mutex);
    return g.released;
}

} // namespace UiThread
