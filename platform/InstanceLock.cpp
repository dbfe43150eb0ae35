#include "platform/InstanceLock.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "tarnwick.instance")

namespace {

QString lockFolder()
{
    // The XDG base directory rules: only an absolute value counts.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime;
    // No per-session folder: the user's own state folder still keeps two copies from sharing
    // one settings file. (A shared /tmp would let anyone else hold the lock.)
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(stateHome))
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    return stateHome + QStringLiteral("/tarnwick");
}

} // namespace

QString InstanceLock::lockPath(const QString &name)
{
    return lockFolder() + QLatin1Char('/') + name + QStringLiteral(".lock");
}

InstanceLock::InstanceLock(const QString &name)
    : m_path(lockPath(name))
{
    const QString folder = QFileInfo(m_path).path();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcInstance).noquote() << "cannot create" << folder << "for the instance lock; running unguarded";
        return;
    }
    // O_CLOEXEC: programs started from here (alert scripts, the game, the crash collector) must
    // not carry the lock on after this process ends.
    m_descriptor = open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_descriptor < 0) {
        qCWarning(lcInstance).noquote() << "cannot open the instance lock" << m_path << "-" << strerror(errno)
                                        << "; running unguarded";
        return;
    }
    if (flock(m_descriptor, LOCK_EX | LOCK_NB) == 0) {
        m_state = State::Held;
        // For a person looking at the file; the lock itself is what counts.
        const QByteArray pid = QByteArray::number(qint64(getpid())) + '\n';
        if (ftruncate(m_descriptor, 0) == 0) {
            [[maybe_unused]] const ssize_t written = write(m_descriptor, pid.constData(), size_t(pid.size()));
        }
        return;
    }
    const int error = errno;
    close(m_descriptor);
    m_descriptor = -1;
    if (error == EWOULDBLOCK) {
        m_state = State::TakenByAnother;
        return;
    }
    qCWarning(lcInstance).noquote() << "cannot lock" << m_path << "-" << strerror(error) << "; running unguarded";
}

InstanceLock::~InstanceLock()
{
    // The file stays: removing it would let a third copy lock a new file while a second still
    // waits on the old one.
    if (m_descriptor >= 0)
        close(m_descriptor);
}
