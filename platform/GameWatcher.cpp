#include "GameWatcher.h"

#include "RunningGame.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kExaminationsOfANewProcess = 2;
constexpr qsizetype kCommBytes = 64;
constexpr qsizetype kCmdlineBytes = 4096;

QByteArray readSmall(const QByteArray &path, qsizetype limit)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes(limit, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < limit) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(limit - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += got;
    }
    ::close(fd);
    bytes.truncate(filled);
    return bytes;
}

// A folder name that is a process number, or -1.
long processNumber(const char *name)
{
    if (*name < '1' || *name > '9')
        return -1;
    char *end = nullptr;
    const long pid = std::strtol(name, &end, 10);
    return *end == '\0' ? pid : -1;
}

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

} // namespace

namespace {

// End-to-end tests run two copies of the application on one machine and start the game's stand-in
// for one of them: TARNWICK_TEST_PROC_ROOT points the other at a process table of its own, and
// TARNWICK_TEST_GAME_WATCH_MS shortens the interval. Neither is meant for users.
QString procRootFromEnvironment()
{
    const QString root = qEnvironmentVariable("TARNWICK_TEST_PROC_ROOT");
    return root.isEmpty() ? QStringLiteral("/proc") : root;
}

std::chrono::milliseconds intervalFromEnvironment()
{
    bool ok = false;
    const int milliseconds = qEnvironmentVariableIntValue("TARNWICK_TEST_GAME_WATCH_MS", &ok);
    return ok && milliseconds > 0 ? std::chrono::milliseconds(milliseconds) : GameWatcher::defaultInterval;
}

} // namespace

GameWatcher::GameWatcher(QObject *parent)
    : GameWatcher(procRootFromEnvironment(), intervalFromEnvironment(), parent)
{
}

GameWatcher::GameWatcher(const QString &procRoot, std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , m_procRoot(procRoot)
    , m_procRootPath(QFile::encodeName(procRoot))
{
    m_timer.setInterval(interval);
    // Lateness of a few seconds is harmless; a coarse timer lets the system batch wake-ups.
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &GameWatcher::scan);
}

void GameWatcher::start()
{
    if (!m_started) {
        m_gameRunning = scanTable();
        m_started = true;
    }
    m_timer.start();
}

void GameWatcher::stop()
{
    m_timer.stop();
}

void GameWatcher::scan()
{
    const bool running = scanTable();
    if (!m_started) {
        m_started = true;
        m_gameRunning = running;
        return;
    }
    if (running == m_gameRunning)
        return;
    m_gameRunning = running;
    if (running)
        emit gameStarted();
    else
        emit gameTerminated();
}

bool GameWatcher::scanTable()
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(m_procRootPath.constData()));
    if (!dir)
        return false;
    m_next.clear();
    bool running = false;
    while (const dirent *entry = ::readdir(dir.get())) {
        const long pid = processNumber(entry->d_name);
        if (pid < 0)
            continue;
        Sighting sighting;
        const auto known = std::lower_bound(
            m_seen.begin(), m_seen.end(), pid, [](const auto &seen, long number) { return seen.first < number; });
        if (known != m_seen.end() && known->first == pid)
            sighting = known->second;
        if (sighting.game || sighting.examinations < kExaminationsOfANewProcess) {
            sighting.game = examine(entry->d_name);
            ++sighting.examinations;
        }
        running = running || sighting.game;
        m_next.emplace_back(pid, sighting);
    }
    // /proc lists processes in number order already; other folders (tests) may not.
    if (!std::is_sorted(m_next.begin(), m_next.end(), [](const auto &a, const auto &b) { return a.first < b.first; }))
        std::sort(m_next.begin(), m_next.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // Swapping keeps both vectors' storage, so a steady scan allocates nothing.
    m_seen.swap(m_next);
    return running;
}

bool GameWatcher::examine(const char *pid) const
{
    const QByteArray folder = m_procRootPath + '/' + pid;
    return RunningGame::isGameProcess(
        readSmall(folder + "/comm", kCommBytes), readSmall(folder + "/cmdline", kCmdlineBytes));
}
