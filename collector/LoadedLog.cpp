/*
 * Remembers the device and inode of an opened file so that a later stat of its path can tell
 * whether that same file is still there.
 */
#include "collector/LoadedLog.h"

#include <QFile>
#include <sys/stat.h>

LoadedLog LoadedLog::of(const QString &path, int descriptor)
{
    LoadedLog log;
    log.path = path;
    struct stat status { };
    // If fstat fails, device and inode stay 0.
    if (fstat(descriptor, &status) == 0) {
        log.device = status.st_dev;
        log.inode = status.st_ino;
    }
    return log;
}

bool LoadedLog::isStillAtItsPath() const
{
    struct stat status { };
    // False when the path is gone or now names a different file.
    return stat(QFile::encodeName(path).constData(), &status) == 0 && status.st_dev == device && status.st_ino == inode;
}
