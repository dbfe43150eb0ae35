#pragma once

#include <QString>

// Moving files to the user's freedesktop.org Trash ($XDG_DATA_HOME/Trash), where the desktop's
// trash view shows them and can put them back.
namespace TWFileManagerAdditions {

// True when nothing is left at sourcePath: the file was moved into the trash, or was not there.
// A name already taken in the trash is retried once with six random characters appended; when that
// fails too, the failure is logged and the file stays. An empty path is a programming error and
// throws std::invalid_argument.
bool trashFileAtPath(const QString &sourcePath);

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash.
QString trashDirectory();

} // namespace TWFileManagerAdditions
