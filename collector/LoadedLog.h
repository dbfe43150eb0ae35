#pragma once

#include <QString>
#include <sys/types.h>

// A crash log file as it was when the collector read it, so it is trashed only while that same
// file is still at its path.
struct LoadedLog {
    QString path;
    dev_t device = 0;
    ino_t inode = 0;

    // descriptor: the open file the log was read from.
    static LoadedLog of(const QString &path, int descriptor);
    bool isStillAtItsPath() const;
};
