/*
 * Watches the program files of known Wine and Proton loaders with inotify and emits started when
 * any of them is opened, as happens when a loader is run. wineLoaders builds glob patterns for
 * system folders and several launchers' folders, adding extra library folders read through
 * steamLibraries. watch stores the patterns, opens the inotify descriptor and arms it. readEvents
 * drains the queue each time the notifier fires and flags watches lost to deletion, replacement or
 * overflow. refresh then re-expands the patterns, at once after a loss and otherwise once
 * refreshSpacing has passed. stop, also run by watch and the destructor, drops the notifier and
 * the descriptor with all its watches.
 */
#include "platform/LaunchWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <ctime>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcLaunch, "tarnwick.gamewatch")

qint64 monotonicMilliseconds()
{
    // The coarse monotonic clock is cheap and unaffected by wall-clock changes. For example,
    // tv_sec 12 and tv_nsec 345678901 give 12345 ms.
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// The paths a pattern names: "*" and "?" are allowed in any part but the first.
QStringList expand(const QString &pattern)
{
    const QStringList parts = pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList found { QStringLiteral("/") };
    for (const QString &part : parts) {
        QStringList next;
        const bool wild = part.contains(QLatin1Char('*')) || part.contains(QLatin1Char('?'));
        for (const QString &base : std::as_const(found)) {
            if (!wild) {
                const QString path = QDir(base).filePath(part);
                if (QFileInfo::exists(path))
                    next.append(path);
                continue;
            }
            const QStringList names
                = QDir(base).entryList({ part }, QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString &name : names)
                next.append(QDir(base).filePath(name));
        }
        found = next;
        if (found.isEmpty())
            break;
    }
    return found;
}

} // namespace

LaunchWatch::LaunchWatch(QObject *parent)
    : QObject(parent)
{
}

LaunchWatch::~LaunchWatch()
{
    stop();
}

QStringList LaunchWatch::steamLibraries(const QString &libraryFoldersVdf)
{
    // A small file Steam writes: nested quoted keys and values, one library folder per "path".
    // Read as untrusted text: bounded, and only absolute paths are taken.
    QFile file(libraryFoldersVdf);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the first MiB is read, however large the file is.
    const QByteArray text = file.read(1024 * 1024);
    QStringList libraries;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith("\"path\""))
            continue;
        // The search starts at 6, just past the six characters of "\"path\"", so open is the quote
        // that begins the value and close is the last quote on the line. For example, "path"
        // "/mnt/games" yields /mnt/games.
        const qsizetype open = line.indexOf('"', 6);
        const qsizetype close = line.lastIndexOf('"');
        if (open < 0 || close <= open)
            continue;
        QString path = QString::fromUtf8(line.mid(open + 1, close - open - 1));
        // Doubled backslashes in the file stand for one.
        path.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        // Only absolute paths free of glob characters are kept, since each one later starts a
        // pattern. Duplicates are dropped, and at most 64 libraries are taken.
        if (path.startsWith(QLatin1Char('/')) && !path.contains(QLatin1Char('*')) && !path.contains(QLatin1Char('?'))
            && !libraries.contains(path) && libraries.size() < 64)
            libraries.append(path);
    }
    return libraries;
}

QStringList LaunchWatch::wineLoaders(const QString &home, const QString &dataHome)
{
    return wineLoaders(home, dataHome, home + QStringLiteral("/.config"));
}

QStringList LaunchWatch::wineLoaders(const QString &home, const QString &dataHome, const QString &configHome)
{
    QStringList folders {
        QStringLiteral("/usr/bin"),
        QStringLiteral("/usr/local/bin"),
        QStringLiteral("/usr/lib/wine"),
        QStringLiteral("/usr/lib64/wine"),
        QStringLiteral("/usr/lib/x86_64-linux-gnu/wine"),
        QStringLiteral("/usr/lib/i386-linux-gnu/wine"),
        QStringLiteral("/opt/wine-*/bin"),
        dataHome + QStringLiteral("/lutris/runners/wine/*/bin"),
        dataHome + QStringLiteral("/bottles/runners/*/bin"),
        home + QStringLiteral("/.var/app/net.lutris.Lutris/data/lutris/runners/wine/*/bin"),
        home + QStringLiteral("/.var/app/com.usebottles.bottles/data/bottles/runners/*/bin"),
        // Heroic's own Wine and Proton builds, also as a Flatpak.
        configHome + QStringLiteral("/heroic/tools/wine/*/bin"),
        configHome + QStringLiteral("/heroic/tools/proton/*/files/bin"),
        home + QStringLiteral("/.var/app/com.heroicgameslauncher.hgl/config/heroic/tools/wine/*/bin"),
        home + QStringLiteral("/.var/app/com.heroicgameslauncher.hgl/config/heroic/tools/proton/*/files/bin"),
    };
    // Steam: its own Proton builds in every library (libraries on other disks are listed in
    // libraryfolders.vdf), and builds installed by hand in compatibilitytools.d (GE-Proton), for
    // the native and the Flatpak Steam.
    const QStringList steamRoots {
        dataHome + QStringLiteral("/Steam"),
        home + QStringLiteral("/.steam/steam"),
        home + QStringLiteral("/.steam/root"),
        home + QStringLiteral("/.var/app/com.valvesoftware.Steam/.local/share/Steam"),
        home + QStringLiteral("/.var/app/com.valvesoftware.Steam/data/Steam"),
    };
    // The roots count as libraries themselves, so their own steamapps/common is searched along
    // with every library their files list.
    QStringList libraries = steamRoots;
    for (const QString &root : steamRoots) {
        folders.append(root + QStringLiteral("/compatibilitytools.d/*/files/bin"));
        folders.append(root + QStringLiteral("/compatibilitytools.d/*/dist/bin"));
        for (const QString &library : steamLibraries(root + QStringLiteral("/steamapps/libraryfolders.vdf"))) {
            if (!libraries.contains(library))
                libraries.append(library);
        }
    }
    for (const QString &library : std::as_const(libraries)) {
        folders.append(library + QStringLiteral("/steamapps/common/Proton*/files/bin"));
        folders.append(library + QStringLiteral("/steamapps/common/Proton*/dist/bin"));
    }
    // Roots and listed libraries can name the same folder, so repeats are dropped before each
    // folder is multiplied by the loader names.
    folders.removeDuplicates();
    static const QStringList loaders {
        QStringLiteral("wine"),
        QStringLiteral("wine64"),
        QStringLiteral("wine-preloader"),
        QStringLiteral("wine64-preloader"),
    };
    // Each folder gives four patterns, one per loader name, from "/usr/bin/wine" to
    // "/usr/bin/wine64-preloader".
    QStringList patterns;
    for (const QString &folder : std::as_const(folders))
        for (const QString &loader : loaders)
            patterns.append(folder + QLatin1Char('/') + loader);
    return patterns;
}

QStringList LaunchWatch::wineLoaders()
{
    // Unset or empty XDG variables fall back to the usual folders under the home folder.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return wineLoaders(QDir::homePath(), dataHome, configHome);
}

bool LaunchWatch::watch(const QStringList &patterns)
{
    // Calling watch again replaces the earlier descriptor and patterns rather than adding to them.
    stop();
    m_patterns = patterns;
    // IN_NONBLOCK lets readEvents read until the queue is empty without blocking, and IN_CLOEXEC
    // keeps programs started from here from inheriting the descriptor.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        qCWarning(lcLaunch) << "cannot watch for program starts:" << qt_error_string(errno);
        // After a failure no notifier exists and m_fd stays negative, so refresh does nothing.
        return false;
    }
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LaunchWatch::readEvents);
    rearm();
    return true;
}

void LaunchWatch::stop()
{
    // The notifier is deleted before the descriptor closes, so it never watches a closed
    // descriptor. Closing the inotify descriptor removes every watch with it.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Resetting the count makes the next rearm log how many files it watches.
    m_watched = 0;
}

void LaunchWatch::refresh()
{
    if (m_fd < 0)
        return;
    // refresh is cheap to call often: it re-arms at once after a watch was lost, and otherwise at
    // most once per refreshSpacing.
    if (m_lost || monotonicMilliseconds() - m_lastLook >= std::chrono::milliseconds(refreshSpacing).count())
        rearm();
}

void LaunchWatch::rearm()
{
    // Adding a watch for a file already watched keeps its descriptor; a replaced file gets a new one.
    qsizetype watched = 0;
    // Patterns are expanded afresh each time, so loaders installed since the last look are picked
    // up. Only regular files are watched.
    for (const QString &pattern : std::as_const(m_patterns)) {
        for (const QString &path : expand(pattern)) {
            if (!QFileInfo(path).isFile())
                continue;
            // IN_OPEN catches the loader being opened to run, while the two SELF events report the
            // file deleted or moved away.
            if (::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_DELETE_SELF | IN_MOVE_SELF)
                >= 0)
                ++watched;
        }
    }
    // The count is logged only when it changes, so steady refreshes stay quiet.
    if (watched != m_watched)
        qCDebug(lcLaunch) << "watching" << watched << "program files for starts";
    m_watched = watched;
    m_lost = false;
    m_lastLook = monotonicMilliseconds();
}

void LaunchWatch::readEvents()
{
    // The buffer is aligned so that each record can be read in place as an inotify_event.
    alignas(inotify_event) char buffer[4096];
    bool opened = false;
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        // A read cut short by a signal is retried; 0, or -1 once the non-blocking queue is
        // drained, ends the loop.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t offset = 0; offset < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            // Each record is a header followed by len bytes of name, so the next record begins
            // after both.
            offset += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_OPEN)
                opened = true;
            // IN_IGNORED follows a watch being removed, as when its file is deleted. Any of these
            // events marks the set lost, so the next refresh re-arms at once.
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW))
                m_lost = true;
            // An overflow means events were dropped and a start may have been missed, so it is
            // reported as one.
            if (event->mask & IN_Q_OVERFLOW)
                opened = true;
        }
    }
    // started is emitted once per drained batch, however many opens the batch held.
    if (opened)
        emit started();
}
