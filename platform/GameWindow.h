#pragma once

#include <QSet>
#include <QString>

// Brings the running game's window to the front. Under Wine the window may belong to the game's
// process or to one of its children, so both are looked for.
class GameWindow {
public:
    enum class Outcome {
        Activated, // the window manager was asked to show the game's window
        NoWindow, // the game runs but none of its processes has a window the window manager knows
        NotPossible, // this session gives no program a way to raise another's window (Wayland)
    };

    // The game's processes (recognised as RunningGame does) and all their descendants, from procRoot.
    static QSet<qint64> gameProcesses(const QString &procRoot = QStringLiteral("/proc"));
    static Outcome bringToFront();
};
