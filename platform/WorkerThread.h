#pragma once

#include <functional>
#include <thread>

// The one way the application starts a thread of its own: the body runs with an alternate signal
// stack, so a stack overflow there is reported like any other crash.
namespace WorkerThread {

std::thread start(std::function<void()> body);

} // namespace WorkerThread
