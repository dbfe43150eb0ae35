/*
 * Runs xdotool on the X display named by TARNWICK_TEST_DISPLAY and gives its trimmed standard
 * output, or no value when it runs past ten seconds, crashes or exits nonzero.
 */
#include "tests/e2e/Xdotool.h"

#include <QProcess>
#include <QProcessEnvironment>

std::optional<QString> xdotool(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("TARNWICK_TEST_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    // On timeout the process is killed and reaped before returning, so no xdotool child is left
    // running.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
