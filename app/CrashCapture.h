#pragma once

#include <QString>

// Tarnwick's side of crash capture. After a fatal signal or an uncaught C++ exception a short
// report is written to the crash log or the exception log, the crash collector is started from the
// folder of the running executable, and the process ends with status 255.
namespace CrashCapture {

// Offers the reports of earlier runs, prepares everything the handlers need, and installs them.
// Call once, on the main thread, early at start-up.
void configure(const QString &collectorPath);

// A report left by an earlier run was never delivered nor declined: its collector could not start,
// or ended before the user chose. It is offered again through a fresh collector; an empty log is
// moved to the trash. Reports stay where they are when the collector cannot be started.
void offerLeftOverLogs(const QString &collectorPath);

// tarnwick-crash-collector beside the running executable.
QString collectorBesideExecutable();

} // namespace CrashCapture

// The handler of the fatal signals. Uses only async-signal-safe calls; never returns.
[[noreturn]] void TWHandleSignal(int signalNumber);
