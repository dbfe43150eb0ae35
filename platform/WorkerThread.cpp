#include "platform/WorkerThread.h"

#include "platform/AlternateSignalStack.h"

#include <QThread>

namespace {

// The signal stack belongs to the thread, so it is set up inside run(), around the event loop.
class SignalSafeThread : public QThread {
protected:
    void run() override
    {
        const AlternateSignalStack signalStack;
        exec();
    }
};

} // namespace

namespace WorkerThread {

std::thread start(std::function<void()> body)
{
    return std::thread([body = std::move(body)] {
        const AlternateSignalStack signalStack;
        body();
    });
}

std::unique_ptr<QThread> startEventLoop(const QString &name)
{
    auto thread = std::make_unique<SignalSafeThread>();
    thread->setObjectName(name);
    thread->start();
    return thread;
}

} // namespace WorkerThread
