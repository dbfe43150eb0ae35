#pragma once

#include <QByteArray>
#include <QString>

// Recognises the running game by its processes. Under Wine the game's Windows executable name
// (Wow.exe, WowClassic.exe, Wow-64.exe, WowT.exe, WowB.exe and the other flavours) shows up in the
// process name or in the first words of its command line.
class RunningGame {
public:
    // True for the game's executable names, given as a bare name or as a Windows or Unix path.
    static bool isGameExecutable(const QString &nameOrPath);

    // True when a process with this comm and cmdline (NUL-separated, possibly cut short) is the game.
    static bool isGameProcess(const QByteArray &comm, const QByteArray &cmdline);

    // Looks once through procRoot (normally /proc) for a game process. Processes that vanish or
    // cannot be read during the scan are skipped.
    static bool isRunning(const QString &procRoot = QStringLiteral("/proc"));
};
