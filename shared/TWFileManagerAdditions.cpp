/*
 * Moves a file into the freedesktop.org Trash in two steps. The .trashinfo file is created
 * exclusively first to claim the name, then the file is moved into files/ without replacing
 * anything. If the move fails, the info file is removed again. trashFileAtPath tries the file's
 * own name and then once more with a random suffix. A move across file systems copies the regular
 * file and then unlinks the source.
 */
#include "shared/TWFileManagerAdditions.h"

#include "shared/SharedLog.h"
#include "shared/TWStringAdditions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace TWFileManagerAdditions {
namespace {

[[noreturn]] void failParameterAssertion(const char *condition)
{
    const QString message = QStringLiteral("Invalid parameter not satisfying: %1").arg(QLatin1String(condition));
    qCCritical(lcShared).noquote() << message;
    throw std::invalid_argument(message.toStdString());
}

bool pathExists(const QByteArray &path)
{
    struct stat status { };
    // Uses lstat, so a dangling symbolic link still counts as present and is trashed rather than
    // reported as gone.
    return lstat(path.constData(), &status) == 0;
}

bool makePrivateDirectory(const QByteArray &path)
{
    if (mkdir(path.constData(), 0700) == 0)
        return true;
    struct stat status { };
    // An existing path counts only when it is a directory; stat follows links, so a link to a
    // directory also counts.
    return errno == EEXIST && stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = write(fd, data.constData() + written, size_t(data.size() - written));
        // A write interrupted by a signal is retried. A zero-byte write counts as failure so the
        // loop cannot spin forever.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// The information file that lets the desktop restore the file; written before the move so its
// O_EXCL creation claims the name, as the freedesktop.org Trash standard asks.
bool reserveInfoFile(const QByteArray &infoPath, const QByteArray &absoluteSource)
{
    const int fd = open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The path is percent-encoded with '/' kept, and the date is local time with no zone, as the
    // trashinfo format expects.
    const QByteArray content = QByteArrayLiteral("[Trash Info]\nPath=") + absoluteSource.toPercentEncoding("/")
        + QByteArrayLiteral("\nDeletionDate=")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + '\n';
    const bool ok = writeAll(fd, content);
    // After a short write or a failed close, the half-written info file is removed so the name is
    // free again.
    if (close(fd) != 0 || !ok) {
        unlink(infoPath.constData());
        return false;
    }
    return true;
}

// Copies a regular file to a new name (never replacing anything) with its mode and times.
bool copyRegularFile(const QByteArray &source, const QByteArray &destination)
{
    const int in = open(source.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    struct stat status { };
    // Only regular files are copied, so moving a folder or device across file systems fails.
    // O_NOFOLLOW makes opening a symbolic link fail.
    if (fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(in);
        return false;
    }
    // O_EXCL stops this from overwriting anything that appeared at the destination. The source's
    // permission bits are requested, subject to the umask.
    const int out = open(destination.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(out, QByteArray::fromRawData(buffer, n))) {
            ok = false;
            break;
        }
    }
    // Copies the access and modification times onto the copy. fsync makes the data durable before
    // the source is unlinked.
    const timespec times[2] = { status.st_atim, status.st_mtim };
    futimens(out, times);
    ok = fsync(out) == 0 && ok;
    ok = close(out) == 0 && ok;
    close(in);
    if (!ok)
        unlink(destination.constData());
    return ok;
}

// Like a rename, but never replaces what is already at the destination, and crosses file
// systems by copying and then removing the source.
bool moveWithoutReplacing(const QByteArray &source, const QByteArray &destination)
{
    if (renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // File systems without RENAME_NOREPLACE.
        if (pathExists(destination))
            return false;
        if (rename(source.constData(), destination.constData()) == 0)
            return true;
    }
    // errno still holds the failure of the last rename tried; only a cross-device error goes on to
    // the copy.
    if (errno != EXDEV)
        return false;
    if (!copyRegularFile(source, destination))
        return false;
    // If the source cannot be removed, the copy is removed too, so the file is not left in two
    // places.
    if (unlink(source.constData()) != 0) {
        unlink(destination.constData());
        return false;
    }
    return true;
}

bool moveIntoTrash(const QByteArray &absoluteSource, const QString &trashName)
{
    const QByteArray trash = QFile::encodeName(trashDirectory());
    const QByteArray files = trash + "/files";
    const QByteArray info = trash + "/info";
    if (!makePrivateDirectory(trash) || !makePrivateDirectory(files) || !makePrivateDirectory(info))
        return false;

    const QByteArray name = QFile::encodeName(trashName);
    const QByteArray infoPath = info + '/' + name + ".trashinfo";
    if (!reserveInfoFile(infoPath, absoluteSource))
        return false;
    // On failure the reserved info file is removed, so no entry without a file is left in the
    // trash.
    if (!moveWithoutReplacing(absoluteSource, files + '/' + name)) {
        unlink(infoPath.constData());
        return false;
    }
    return true;
}

} // namespace

QString trashDirectory()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/Trash");
}

bool trashFileAtPath(const QString &sourcePath)
{
    if (sourcePath.isEmpty())
        failParameterAssertion("sourcePath != nil && [sourcePath length] != 0");

    const QByteArray absoluteSource = QFile::encodeName(QFileInfo(sourcePath).absoluteFilePath());
    if (!pathExists(absoluteSource))
        return true;

    const QString name = QFileInfo(sourcePath).fileName();
    if (moveIntoTrash(absoluteSource, name))
        return true;
    // The retry follows any failure, not only a taken name. The suffix goes after the extension,
    // so notes.txt becomes, for example, notes.txtK4Z07Q.
    if (moveIntoTrash(absoluteSource, name + TWStringAdditions::randomStringOfLength(6)))
        return true;

    qCWarning(lcShared).noquote() << QStringLiteral("Attempt to trash '%1' failed (%2).").arg(name, sourcePath);
    return false;
}

} // namespace TWFileManagerAdditions
