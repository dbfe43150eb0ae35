#include "platform/WorkerThread.h"

#include "platform/AlternateSignalStack.h"

namespace WorkerThread {

std::thread start(std::function<void()> body)
{
    return std::thread([body = std::move(body)] {
        const AlternateSignalStack signalStack;
        body();
    });
}

} // namespace WorkerThread
