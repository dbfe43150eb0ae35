#pragma once

#include <QString>

// Start at log-in through the freedesktop Desktop Application Autostart Specification: an entry
// named tarnwick.desktop in $XDG_CONFIG_HOME/autostart. The folder is the only record of the
// choice, so the state is read from it every time and never cached.
class AutostartEntry {
public:
    // $XDG_CONFIG_HOME/autostart/tarnwick.desktop (~/.config when the variable is unset).
    static QString path();

    // An entry is on unless it says Hidden=true (the freedesktop way of switching one off) or,
    // as GNOME writes it, X-GNOME-Autostart-enabled=false.
    static bool isEnabled();

    // Writes an entry that starts this program, or removes the entry. False, with a log line, when
    // the folder or the file cannot be written or removed.
    static bool setEnabled(bool enabled, const QString &program);

    // The entry's text for this program, its path quoted by the Desktop Entry rules.
    static QByteArray entryFor(const QString &program);
};
