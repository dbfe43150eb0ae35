#pragma once

#include <QString>

// Tarnwick's side of crash capture. After a fatal signal or an uncaught C++ exception a short
// report is written to the crash log or the exception log, the crash collector is started from the
// folder of the running executable, and the process ends with status 255.
namespace CrashCapture {

// Clears the logs of earlier runs into the trash, prepares everything the signal handler needs,
// and installs the handlers. Call once, on the main thread, early at start-up.
void configure(const QString &collectorPath);

// tarnwick-crash-collector beside the running executable.
QString collectorBesideExecutable();

} // namespace CrashCapture

// The handler of the fatal signals. Uses only async-signal-safe calls; never returns.
[[noreturn]] void TWHandleSignal(int signalNumber);
