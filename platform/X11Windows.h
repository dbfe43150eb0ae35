#pragma once

#include <QList>
#include <QSet>
#include <cstdint>

// What an X11 session lets a tray program do with other programs' windows and the tray itself,
// through the window manager's EWMH hints. Everything here answers "nothing" off X11.
class X11Windows {
public:
    // Whether this application draws through X11 (Qt's xcb platform).
    static bool isX11();
    // Whether an XEmbed system tray (a _NET_SYSTEM_TRAY_S<screen> selection owner) is there now.
    static bool systemTrayPresent();

    // The managed top-level windows (_NET_CLIENT_LIST) whose _NET_WM_PID is one of pids, most
    // recently stacked first when the window manager keeps a stacking list.
    static QList<uint32_t> windowsOfProcesses(const QSet<qint64> &pids);
    // Asks the window manager to raise and focus window (_NET_ACTIVE_WINDOW). False when no X
    // display or no EWMH window manager is there to ask.
    static bool activateWindow(uint32_t window);
    // The window the window manager calls active, 0 when none or unknown.
    static uint32_t activeWindow();
};
