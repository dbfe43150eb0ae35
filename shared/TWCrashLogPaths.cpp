#include "shared/TWCrashLogPaths.h"

#include <QDir>

namespace TWCrashLogPaths {

QString directory()
{
    // Qt 6.4 has no state location; the XDG base directory rules: only an absolute value counts.
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(stateHome))
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    return stateHome + QStringLiteral("/tarnwick/CrashReporter");
}

QString exceptionLogPath()
{
    return directory() + QStringLiteral("/Tarnwick.exception.log");
}

QString crashLogPath()
{
    return directory() + QStringLiteral("/Tarnwick.crash.log");
}

} // namespace TWCrashLogPaths
