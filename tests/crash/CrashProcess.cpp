/*
 * Helpers for the crash tests. They run a crashing program with sanitizer options that leave fatal
 * signals to the program, poll for a file to appear, and find the processes of an executable by
 * the HOME in their environment, read from /proc.
 */
#include "tests/crash/CrashProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

CrashRun runCrashingProgram(const QString &program, const QString &mode, const QString &extraAsanOptions,
    const QProcessEnvironment &extraEnvironment)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The sanitizer's own signal stacks are turned off too: each thread's stack must come from the
    // program, as it does in a build without sanitizers.
    QString asanOptions = QStringLiteral(
        "handle_segv=0:handle_sigfpe=0:handle_sigbus=0:handle_sigill=0:detect_leaks=0:use_sigaltstack=0");
    // Extra options are joined with ':' after the fixed set.
    if (!extraAsanOptions.isEmpty())
        asanOptions += QLatin1Char(':') + extraAsanOptions;
    environment.insert(QStringLiteral("ASAN_OPTIONS"), asanOptions);
    // Inserted after ASAN_OPTIONS, so a caller's own ASAN_OPTIONS would replace the composed
    // value.
    environment.insert(extraEnvironment);
    process.setProcessEnvironment(environment);
    process.start(program, { mode });
    CrashRun run;
    // Waits up to 60 s; a program still running then is killed. Exit status, exit code and
    // standard error are read in either case.
    run.finished = process.waitForFinished(60000);
    if (!run.finished)
        process.kill();
    run.exitStatus = process.exitStatus();
    run.exitCode = process.exitCode();
    run.errorOutput = process.readAllStandardError();
    return run;
}

bool waitForFile(const QString &path, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The file is checked before the deadline, so an existing file gives true even with a timeout
    // of 0.
    while (!QFileInfo::exists(path)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

QList<qint64> processesOf(const QString &executable, const QString &home)
{
    // Compared with the resolved target of /proc/<pid>/exe, so the executable's path is made
    // canonical first; a symlinked path would otherwise never match.
    const QString wantedExecutable = QFileInfo(executable).canonicalFilePath();
    const QByteArray wantedHome = "HOME=" + QFile::encodeName(home);
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString proc = QStringLiteral("/proc/") + entry;
        if (QFileInfo(proc + QStringLiteral("/exe")).symLinkTarget() != wantedExecutable)
            continue;
        QFile environ(proc + QStringLiteral("/environ"));
        // The environment block is split on NUL and matched as a whole "HOME=..." entry, so a home
        // that only starts with the given path does not match. Processes whose environ cannot be
        // read are skipped.
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(wantedHome))
            found.append(pid);
    }
    return found;
}
