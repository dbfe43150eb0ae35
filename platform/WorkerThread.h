#pragma once

#include <functional>
#include <memory>
#include <thread>

class QString;
class QThread;

// The one way the application starts a thread of its own: the body runs with an alternate signal
// stack, so a stack overflow there is reported like any other crash.
namespace WorkerThread {

std::thread start(std::function<void()> body);

// A thread that serves a Qt event loop for the objects moved to it (moveToThread), started with the
// same alternate signal stack and named for debuggers. The owner ends it with quit() and wait()
// before it goes.
std::unique_ptr<QThread> startEventLoop(const QString &name);

} // namespace WorkerThread
