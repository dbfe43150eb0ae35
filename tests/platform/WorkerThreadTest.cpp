// Every thread the application starts, in either form, runs with the application's own alternate
// signal stack (a sanitizer runtime may install a smaller one of its own, which would not do).

#include "platform/WorkerThread.h"
#include "platform/AlternateSignalStack.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

struct SignalStackSeen {
    bool enabled = false;
    std::size_t size = 0;
    QThread *thread = nullptr;
};

SignalStackSeen seenHere()
{
    stack_t current {};
    SignalStackSeen seen;
    if (sigaltstack(nullptr, &current) == 0) {
        seen.enabled = (current.ss_flags & SS_DISABLE) == 0;
        seen.size = current.ss_size;
    }
    seen.thread = QThread::currentThread();
    return seen;
}

// Runs the check on a thread the starter starts; what it saw there.
using Starter = std::function<SignalStackSeen()>;

SignalStackSeen onStdThread()
{
    SignalStackSeen seen;
    WorkerThread::start([&] { seen = seenHere(); }).join();
    return seen;
}

SignalStackSeen onEventLoopThread()
{
    const auto thread = WorkerThread::startEventLoop(QStringLiteral("tarnwick-test-loop"));
    QObject context;
    context.moveToThread(thread.get());
    std::promise<SignalStackSeen> seen;
    QMetaObject::invokeMethod(
        &context, [&] { seen.set_value(seenHere()); }, Qt::QueuedConnection);
    const SignalStackSeen result = seen.get_future().get();
    // Back to this thread before the loop ends, so the context is deleted where it lives.
    QThread *home = QThread::currentThread();
    QMetaObject::invokeMethod(
        &context, [&] { context.moveToThread(home); }, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    EXPECT_EQ(thread->objectName(), QStringLiteral("tarnwick-test-loop"));
    return result;
}

} // namespace

TEST(WorkerThread, EveryThreadItStartsHasTheApplicationsSignalStack)
{
    const struct {
        const char *name;
        Starter start;
    } cases[] = {
        { "std::thread body", onStdThread },
        { "Qt event loop", onEventLoopThread },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SignalStackSeen seen = c.start();
        EXPECT_NE(seen.thread, QThread::currentThread());
        EXPECT_TRUE(seen.enabled);
        EXPECT_GE(seen.size, AlternateSignalStack::kSize);
    }
}
