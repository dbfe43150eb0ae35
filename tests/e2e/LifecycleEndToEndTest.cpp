// The real application's life cycle: quitting while the network does not answer, and one running
// copy per session.

#include "tests/e2e/E2eHarness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Accepts connections on 127.0.0.1 and never answers: every request to it stays pending. Records
// what was asked, so a test knows which fetch is waiting.
class StalledServer {
public:
    StalledServer()
    {
        // Binds to port 0 on the loopback address so the kernel picks a free port, which
        // getsockname then reads back. If any step fails, m_port stays 0, isListening reports
        // false, and no thread is started.
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || listen(m_listener, 16) != 0
            || getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~StalledServer()
    {
        // m_stop is seen by serve within its 50 ms poll timeout. The sockets are closed only after
        // the join, because m_connections belongs to the server thread until then and serve must
        // not poll a closed descriptor.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const int connection : m_connections)
            close(connection);
        if (m_listener >= 0)
            close(m_listener);
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    bool isListening() const { return m_port != 0; }

    bool waitForRequest(const QByteArray &pathStart, int milliseconds) const
    {
        QElapsedTimer elapsed;
        elapsed.start();
        // Every 20 ms, searches all bytes received so far for "GET " followed by pathStart, e.g.
        // "GET /tarnwick/us.xml". The mutex is held only for the search, not across the sleep.
        while (elapsed.elapsed() < milliseconds) {
            {
                QMutexLocker lock(&m_mutex);
                if (m_received.contains("GET " + pathStart))
                    return true;
            }
            QThread::msleep(20);
        }
        return false;
    }

private:
    void serve()
    {
        // Polls the listener and every accepted connection, adds new connections, and appends
        // whatever a connection sends. Nothing is ever written back, so each client keeps waiting
        // for its reply.
        while (!m_stop) {
            std::vector<pollfd> watched { { m_listener, POLLIN, 0 } };
            for (const int connection : m_connections)
                watched.push_back({ connection, POLLIN, 0 });
            // A timeout and an error both just restart the loop, which checks m_stop again.
            if (poll(watched.data(), watched.size(), 50) <= 0)
                continue;
            if (watched[0].revents & POLLIN) {
                const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0)
                    m_connections.push_back(connection);
            }
            for (size_t i = 1; i < watched.size(); ++i) {
                if (!(watched[i].revents & POLLIN))
                    continue;
                char buffer[4096];
                const ssize_t count = read(watched[i].fd, buffer, sizeof buffer);
                if (count > 0) {
                    QMutexLocker lock(&m_mutex);
                    m_received.append(buffer, count);
                }
            }
        }
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
    std::vector<int> m_connections; // server thread only, until joined
    mutable QMutex m_mutex;
    QByteArray m_received;
};

QStringList crashLogs(const QString &sessionRoot)
{
    // Lists the files the crash reporter left under the session's state folder. The list is empty
    // when the folder does not exist.
    return QDir(sessionRoot + QStringLiteral("/state/tarnwick/CrashReporter")).entryList(QDir::Files);
}

class Lifecycle : public TarnwickSessionTest { };

// One case of a fetch that never gets an answer. name becomes the test's name through PrintTo and
// the naming lambda below, and pendingRequest is the path that must be waiting before the quit.
struct StalledFetch {
    const char *name;
    qint64 update; // the "Update" preference: 1 starts the update check 2 s after start-up
    const char *pendingRequest;
};

void PrintTo(const StalledFetch &fetch, std::ostream *out)
{
    *out << fetch.name;
}

class QuitDuringStalledFetch : public TarnwickSessionTest, public testing::WithParamInterface<StalledFetch> { };

// Quitting must not wait for the network, nor leave a crash report or a collector behind.
TEST_P(QuitDuringStalledFetch, EndsWithin2SecondsWithStatus0AndNoCrashReport)
{
    StalledServer stalled;
    ASSERT_TRUE(stalled.isListening());
    QString error;
    // ServerURL points at the stalled server, so whichever fetch the case starts stays pending.
    ASSERT_TRUE(m_session.writeSettings(
        { { QStringLiteral("ServerURL"), stalled.url() }, { QStringLiteral("Update"), GetParam().update } }));
    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();
    ASSERT_TRUE(stalled.waitForRequest(GetParam().pendingRequest, 30000)) << "no request is pending";

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    // The 2000 ms limit counts from this SIGTERM. The run must also end with status 0, no crash
    // log and no "future_error" in the output.
    ASSERT_EQ(kill(pid_t(m_session.tarnwick()->pid()), SIGTERM), 0);
    const std::optional<int> status = m_session.tarnwick()->waitForExit(2000);
    ASSERT_TRUE(status.has_value()) << "still running 2 s after SIGTERM";
    EXPECT_EQ(*status, 0);
    EXPECT_LT(sinceSignal.elapsed(), 2000);
    EXPECT_EQ(crashLogs(m_session.root()), QStringList());
    EXPECT_FALSE(m_session.tarnwick()->output().contains(QStringLiteral("future_error")));
}

INSTANTIATE_TEST_SUITE_P(Table, QuitDuringStalledFetch,
    testing::Values(StalledFetch { "FeedServer", 0, "/tarnwick/us.xml" },
        StalledFetch { "UpdateListServer", 1, "/updates/write.php" }),
    [](const testing::TestParamInfo<StalledFetch> &info) { return std::string(info.param.name); });

TEST_F(Lifecycle, SecondStartEndsAtOnceWhileTheFirstKeepsItsIcon)
{
    QString error;
    ASSERT_TRUE(m_session.startServer(&error)) << error.toStdString();
    ASSERT_TRUE(m_session.writeSettings());
    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();

    TestProcess second(m_session.root() + QStringLiteral("/second.log"));
    // The second copy gets the first one's environment, so it runs in the same session. It must
    // exit with 0 within 10 seconds after printing exactly one line, while the first keeps running
    // and its menu still answers.
    ASSERT_TRUE(second.start(QStringLiteral(TARNWICK_BINARY), {}, m_session.environment()));
    const std::optional<int> status = second.waitForExit(10000);
    ASSERT_TRUE(status.has_value()) << "the second copy kept running";
    EXPECT_EQ(*status, 0);
    const QStringList lines = second.output().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines, QStringList { QStringLiteral("Tarnwick is already running in this session.") });

    EXPECT_TRUE(m_session.tarnwick()->isRunning());
    QString layoutError;
    EXPECT_TRUE(m_session.menu().layout(&layoutError).has_value()) << layoutError.toStdString();
    EXPECT_EQ(m_session.tarnwick()->stop(), 0);
}

// The kernel drops the lock with a killed process, though its lock file stays behind.
TEST_F(Lifecycle, LockOfAKilledInstanceDoesNotBlockTheNextStart)
{
    // A private runtime folder, owner-only, serves as XDG_RUNTIME_DIR for both sessions, so both
    // use the same tarnwick.lock path.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString error;
    {
        // The killed session lives in its own scope, so it is torn down before the next start.
        // SIGKILL gives the application no chance to remove its lock file, and the check after the
        // scope confirms the file is still there.
        TarnwickSession killed;
        killed.environment().insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        ASSERT_TRUE(killed.startServer(&error)) << error.toStdString();
        ASSERT_TRUE(killed.writeSettings());
        ASSERT_TRUE(killed.startTarnwick(&error)) << error.toStdString();
        ASSERT_EQ(kill(pid_t(killed.tarnwick()->pid()), SIGKILL), 0);
        ASSERT_TRUE(killed.tarnwick()->waitForExit(10000).has_value());
    }
    ASSERT_TRUE(QFileInfo::exists(runtime.path() + QStringLiteral("/tarnwick.lock")));

    m_session.environment().insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    ASSERT_TRUE(m_session.startServer(&error)) << error.toStdString();
    ASSERT_TRUE(m_session.writeSettings());
    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();
    EXPECT_TRUE(m_session.tarnwick()->isRunning());
}

} // namespace
