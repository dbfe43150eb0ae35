#pragma once

#include <functional>
#include <stop_token>

class QObject;

// The one way code on another thread reaches the application's (UI) thread. QtCore only, so the
// widget-free code uses it as well as the controller.
//
// Work handed over runs in the order it was posted. A caller that waits is released when the work
// has ended, when its stop token is asked to stop, or when the application quits (aboutToQuit, or
// the application going away with the work still pending): a worker never waits on a UI thread that
// no longer serves events.
namespace UiThread {

// Calls it to report that a started piece of work has ended. Every copy of Done being dropped
// without a call counts as the end too, so a waiter is never left waiting for a call that cannot come.
using Done = std::function<void()>;

// Whether the calling thread is the application's thread (true when there is no application).
bool isCurrent();

// Runs work on the application's thread later, never at once, in posting order. It is dropped
// unrun when context (an object of that thread; nullptr for the application) goes first, and
// without an application nothing runs.
void post(QObject *context, std::function<void()> work);

// Runs work on the application's thread and returns when it has ended; on that thread itself it
// runs at once. False when it did not run: stop was requested or the application quit before it
// got to it. Work that has begun is always waited for, since it may use the caller's stack.
bool runAndWait(const std::function<void()> &work, const std::stop_token &stop = {});

// Starts work on the application's thread and waits until it calls its Done, which it may do later
// on that thread. On the application's thread itself the wait serves events in a local loop. False
// when the work did not start or end: stop was requested or the application quit first. The work
// must own what it uses; a caller that gave up no longer waits for it.
bool startAndWait(std::function<void(Done done)> work, const std::stop_token &stop = {});

// Releases every waiter and makes later waits return false at once; called at aboutToQuit.
void release();
bool released();

} // namespace UiThread
