#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

// Runs a program that crashes on purpose, with the sanitizers told to leave the fatal signals to
// the program's own handler.
struct CrashRun {
    bool finished = false;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray errorOutput;
};

// extraAsanOptions are appended to the sanitizer options; environment adds variables.
CrashRun runCrashingProgram(const QString &program, const QString &mode, const QString &extraAsanOptions = {},
    const QProcessEnvironment &environment = {});

// Waits up to timeoutMs for a file to exist.
bool waitForFile(const QString &path, int timeoutMs);

// Ids of the running processes of the executable whose HOME is the given folder.
QList<qint64> processesOf(const QString &executable, const QString &home);
