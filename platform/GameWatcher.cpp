#include "platform/GameWatcher.h"

#include "platform/RunningGame.h"

#include <QFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr size_t kCommBytes = 64;
// A process younger than this (since its first sighting) may still run exec.
constexpr qint64 kSettleMilliseconds = 2000;
constexpr size_t kCmdlineBytes = 4096;
// One getdents64 call lists a few hundred processes.
constexpr size_t kEntriesBytes = 32 * 1024;

// Reads up to capacity bytes of a small file below the table's folder; the count read (0 when the
// file is gone or unreadable).
size_t readSmall(int table, const char *path, char *buffer, size_t capacity)
{
    const int fd = ::openat(table, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t filled = 0;
    while (filled < capacity) {
        const ssize_t got = ::read(fd, buffer + filled, capacity - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += size_t(got);
    }
    ::close(fd);
    return filled;
}

// A folder name that is a process number, or -1.
long processNumber(const char *name)
{
    if (*name < '1' || *name > '9')
        return -1;
    long pid = 0;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9' || pid > 100'000'000)
            return -1;
        pid = pid * 10 + (*name - '0');
    }
    return pid;
}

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
    if (m_procRoot == QLatin1String("/proc"))
        m_launchPrograms = LaunchWatch::wineLoaders();
}

GameWatcher::GameWatcher(const QString &procRoot, std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , m_procRoot(procRoot)
    , m_procRootPath(QFile::encodeName(procRoot))
{
    m_timer.setInterval(interval);
    // Lateness of a few seconds is harmless; a coarse timer lets the system batch wake-ups.
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_launches.refresh();
        look();
    });
    connect(&m_launches, &LaunchWatch::started, this, &GameWatcher::expectStart);
    m_expecting.setInterval(std::chrono::milliseconds(500));
    connect(&m_expecting, &QTimer::timeout, this, [this] {
        look();
        if (m_gameRunning || --m_expectingTicks <= 0)
            m_expecting.stop();
    });
}

void GameWatcher::expectStart()
{
    if (m_gameRunning)
        return;
    m_expectingTicks = 20;
    m_expecting.start();
    look();
}

void GameWatcher::look()
{
    // A launcher script that turns into the game with exec creates no process, so nothing in
    // loadavg says it happened: these scans read every process's comm again.
    m_lookAtAll = true;
    scan();
    m_lookAtAll = false;
}

void GameWatcher::start()
{
    if (!m_started) {
        m_gameRunning = scanTable();
        m_started = true;
    }
    if (!m_launchPrograms.isEmpty())
        m_launches.watch(m_launchPrograms);
    m_timer.start();
}

void GameWatcher::stop()
{
    m_timer.stop();
    m_expecting.stop();
    m_launches.stop();
}

void GameWatcher::scan()
{
    if (m_started && !needsScan())
        return;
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

GameWatcher::~GameWatcher()
{
    releaseGame();
    closeTable();
}

long GameWatcher::lastProcessNumber() const
{
    if (m_table < 0)
        return -1;
    // "0.52 0.58 0.59 2/301 12345": the last field is the last process number handed out.
    char text[128];
    const size_t size = readSmall(m_table, "loadavg", text, sizeof text - 1);
    size_t end = size;
    while (end > 0 && (text[end - 1] < '0' || text[end - 1] > '9'))
        --end;
    size_t start = end;
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
        --start;
    if (start == end || start == 0 || text[start - 1] != ' ' || end - start > 9)
        return -1;
    long pid = 0;
    for (size_t i = start; i < end; ++i)
        pid = pid * 10 + (text[i] - '0');
    return pid;
}

bool GameWatcher::needsScan()
{
    if (m_lookAtAll)
        return true;
    if (m_gameRunning) {
        if (m_gamePidfd < 0)
            return true;
        // The notifier reports the end when the event loop runs; a direct call looks for itself.
        pollfd ended { m_gamePidfd, POLLIN, 0 };
        return ::poll(&ended, 1, 0) > 0;
    }
    if (m_table < 0 && !openTable())
        return true;
    const long last = lastProcessNumber();
    return last < 0 || last != m_lastPid || m_watchingYoung;
}

void GameWatcher::holdGame(long pid)
{
    if (pid == m_gamePid && m_gamePidfd >= 0)
        return;
    releaseGame();
    // Only the system's own table names processes a pidfd can be opened for.
    if (m_procRoot != QLatin1String("/proc"))
        return;
#ifdef SYS_pidfd_open
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0)
        return; // an older kernel: the ticks look at the game instead
    m_gamePid = pid;
    m_gamePidfd = fd;
    m_gameEnd = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_gameEnd, &QSocketNotifier::activated, this, &GameWatcher::gameEnded);
#endif
}

void GameWatcher::releaseGame()
{
    delete m_gameEnd;
    m_gameEnd = nullptr;
    if (m_gamePidfd >= 0)
        ::close(m_gamePidfd);
    m_gamePidfd = -1;
    m_gamePid = 0;
}

void GameWatcher::gameEnded()
{
    // A pidfd stays readable once its process has ended; the scan releases it or holds another
    // game process.
    if (m_gameEnd)
        m_gameEnd->setEnabled(false);
    scan();
}

bool GameWatcher::openTable()
{
    if (m_table >= 0)
        return ::lseek(m_table, 0, SEEK_SET) == 0;
    m_table = ::open(m_procRootPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_table < 0)
        return false;
    m_entries.resize(kEntriesBytes);
    return true;
}

void GameWatcher::closeTable()
{
    if (m_table >= 0)
        ::close(m_table);
    m_table = -1;
}

const GameWatcher::Sighting *GameWatcher::lastSighting(long pid, size_t &hint) const
{
    if (hint < m_seen.size() && m_seen[hint].pid <= pid) {
        while (hint < m_seen.size() && m_seen[hint].pid < pid)
            ++hint;
    } else {
        hint = size_t(std::lower_bound(m_seen.begin(), m_seen.end(), pid, [](const Sighting &seen, long number) {
            return seen.pid < number;
        }) - m_seen.begin());
    }
    return hint < m_seen.size() && m_seen[hint].pid == pid ? &m_seen[hint] : nullptr;
}

bool GameWatcher::scanTable()
{
    if (!openTable()) {
        closeTable();
        return false;
    }
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    m_scanTime = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    // Taken before the table is read, so a process created during the pass makes the next tick scan.
    m_lastPid = lastProcessNumber();
    m_next.clear();
    bool running = false;
    bool young = false;
    long gamePid = 0;
    size_t hint = 0;
    for (;;) {
        const ssize_t filled = ::getdents64(m_table, m_entries.data(), m_entries.size());
        if (filled < 0 && errno == EINTR)
            continue;
        if (filled < 0) {
            // The folder went away or cannot be read; the next scan opens it afresh.
            closeTable();
            return false;
        }
        if (filled == 0)
            break;
        for (ssize_t offset = 0; offset < filled;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(m_entries.data() + offset);
            offset += entry->d_reclen;
            const long pid = processNumber(entry->d_name);
            if (pid < 0)
                continue;
            const Sighting *last = lastSighting(pid, hint);
            Sighting sighting;
            if (!last || last->game)
                sighting = examine(pid, entry->d_name);
            else if (last->watchComm || (m_lookAtAll && last->mayExec))
                sighting = lookAgain(*last, entry->d_name);
            else
                sighting = *last;
            if (sighting.game && !running)
                gamePid = pid;
            running = running || sighting.game;
            young = young || sighting.watchComm;
            m_next.push_back(sighting);
        }
    }
    // /proc lists processes in number order already; other folders (tests) may not.
    const auto byNumber = [](const Sighting &a, const Sighting &b) { return a.pid < b.pid; };
    if (!std::is_sorted(m_next.begin(), m_next.end(), byNumber))
        std::sort(m_next.begin(), m_next.end(), byNumber);
    // Swapping keeps both vectors' storage, so a steady scan allocates nothing.
    m_seen.swap(m_next);
    m_watchingYoung = young;
    if (running)
        holdGame(gamePid);
    else
        releaseGame();
    return running;
}

bool GameWatcher::holdsLiveGame(long pid) const
{
    return pid == m_gamePid && m_gamePidfd >= 0 && !holdsEndedGame(pid);
}

bool GameWatcher::holdsEndedGame(long pid) const
{
    if (pid != m_gamePid || m_gamePidfd < 0)
        return false;
    pollfd ended { m_gamePidfd, POLLIN, 0 };
    return ::poll(&ended, 1, 0) > 0;
}

namespace {

// "<pid>/<file>" for openat below the table's folder.
struct ProcessPath {
    ProcessPath(const char *pid, const char *file)
    {
        const size_t pidLength = std::min(std::strlen(pid), sizeof text - 16);
        std::memcpy(text, pid, pidLength);
        text[pidLength] = '/';
        std::strncpy(text + pidLength + 1, file, sizeof text - pidLength - 2);
        text[sizeof text - 1] = '\0';
    }
    char text[40] = {};
};

// Whether the process has exited and waits to be reaped (state Z, or X on its way out). Such a
// process keeps its comm, so without this a game that has ended still looks like the game.
bool hasExited(int table, const char *name)
{
    char stat[512];
    const size_t size = readSmall(table, ProcessPath(name, "stat").text, stat, sizeof stat);
    // "<pid> (<comm>) <state> ...": the comm may hold spaces and parentheses, so the last ')' ends it.
    const char *close = nullptr;
    for (size_t i = 0; i < size; ++i) {
        if (stat[i] == ')')
            close = stat + i;
    }
    if (!close || close + 2 >= stat + size || close[1] != ' ')
        return false;
    return close[2] == 'Z' || close[2] == 'X';
}

} // namespace

GameWatcher::Sighting GameWatcher::examine(long pid, const char *name) const
{
    char comm[kCommBytes];
    const size_t commSize = readSmall(m_table, ProcessPath(name, "comm").text, comm, sizeof comm);
    char cmdline[kCmdlineBytes];
    const size_t cmdlineSize = readSmall(m_table, ProcessPath(name, "cmdline").text, cmdline, sizeof cmdline);

    Sighting sighting;
    sighting.pid = pid;
    sighting.game = RunningGame::isGameProcess(
        QByteArray::fromRawData(comm, qsizetype(commSize)), QByteArray::fromRawData(cmdline, qsizetype(cmdlineSize)));
    // An ended game is never the game: the pidfd held on it says so first, a zombie's state otherwise.
    // A zombie leader whose other threads still run keeps its pidfd unreadable, and stays the game.
    if (sighting.game && (holdsEndedGame(pid) || (hasExited(m_table, name) && !holdsLiveGame(pid))))
        sighting.game = false;
    sighting.watchComm = !sighting.game;
    sighting.mayExec = cmdlineSize > 0;
    sighting.firstSeen = m_scanTime;
    sighting.commSize = static_cast<unsigned char>(commSize);
    std::memcpy(sighting.comm, comm, std::min(commSize, sizeof sighting.comm));
    return sighting;
}

GameWatcher::Sighting GameWatcher::lookAgain(const Sighting &last, const char *name) const
{
    char comm[kCommBytes];
    const size_t commSize = readSmall(m_table, ProcessPath(name, "comm").text, comm, sizeof comm);
    if (commSize == last.commSize && std::memcmp(comm, last.comm, std::min(commSize, sizeof last.comm)) == 0) {
        Sighting unchanged = last;
        unchanged.watchComm = m_scanTime - last.firstSeen < kSettleMilliseconds;
        return unchanged;
    }
    // Changed: examined afresh, and looked at again until the comm holds still.
    Sighting changed = examine(last.pid, name);
    changed.firstSeen = last.firstSeen;
    return changed;
}
