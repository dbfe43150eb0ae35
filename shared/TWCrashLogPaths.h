#pragma once

#include <QString>

// The two crash logs that Tarnwick and the crash collector share, in
// $XDG_STATE_HOME/tarnwick/CrashReporter/.
namespace TWCrashLogPaths {

QString directory();
QString exceptionLogPath();
QString crashLogPath();

} // namespace TWCrashLogPaths
