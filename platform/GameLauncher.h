#pragma once

#include <QString>
#include <QStringList>

// Starts an installed application by its name, the way a desktop's launcher would: through the
// desktop entry of that name in the XDG application folders.
class GameLauncher {
public:
    // Starts the application whose desktop entry is named name, detached. When the game already
    // runs nothing is started (no second copy) and the answer is true. False when no usable entry
    // exists or the program could not be started.
    static bool launchApplicationNamed(const QString &name);
    // The same, searching the given folders instead of the XDG ones.
    static bool launchApplicationNamed(const QString &name, const QStringList &applicationFolders);

    static bool isGameRunning();
};
