#include "tests/fakes/FeedDocument.h"
#include "tests/server/ServerProcess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace {

struct MeasuredRun {
    int exitCode = -1;
    long peakKilobytes = 0;
    QString err;
};

// Runs tarnwick-status to its end (at most 60 s) and reads the peak resident memory of that one
// child from wait4(), so no other child of the test can blur the figure.
MeasuredRun runMeasured(const QStringList &arguments)
{
    QTemporaryFile errFile;
    if (!errFile.open())
        return {};
    std::vector<QByteArray> storage { QByteArrayLiteral(TARNWICK_STATUS_BINARY) };
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errFile.handle(), STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {};

    MeasuredRun run;
    int status = 0;
    rusage usage {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKilobytes = usage.ru_maxrss;
    QFile err(errFile.fileName());
    if (err.open(QIODevice::ReadOnly))
        run.err = QString::fromUtf8(err.readAll());
    return run;
}

} // namespace

// The feed that took a reader to about 1 GB: a 60 KB document whose DTD declares one 4,000-character
// entity referenced 20,000 times. Served by the reference server, it is refused with one line and
// costs no more memory than reading an ordinary feed.
TEST(StatusTool, RefusesAnEntityBombFeedWithBoundedMemory)
{
    QTemporaryDir feeds;
    const QList<FeedRealm> realms { { QStringLiteral("eu"), { { QStringLiteral("Aegwynn") } } } };
    for (const auto &[name, body] :
        { std::pair { "us.xml", entityBombFeed() }, std::pair { "eu.xml", feedXml(realms) } }) {
        QFile file(feeds.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }
    ServerProcess server;
    ASSERT_TRUE(server.start({ QStringLiteral("--feeds"), feeds.path() })) << server.log().toStdString();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());

    // The ordinary feed carries a fixed date: read, but stale (exit status 1).
    const MeasuredRun ordinary
        = runMeasured({ QStringLiteral("--server"), base, QStringLiteral("--region"), QStringLiteral("eu") });
    ASSERT_EQ(ordinary.exitCode, 1) << ordinary.err.toStdString();

    const MeasuredRun bomb
        = runMeasured({ QStringLiteral("--server"), base, QStringLiteral("--region"), QStringLiteral("us") });
    EXPECT_EQ(bomb.exitCode, 2) << "a refused feed counts as unreachable: " << bomb.err.toStdString();
    EXPECT_TRUE(bomb.err.contains(QLatin1String("document type declarations and entities are not accepted")))
        << bomb.err.toStdString();
    EXPECT_LT(bomb.peakKilobytes, ordinary.peakKilobytes + 32 * 1024)
        << "ordinary feed " << ordinary.peakKilobytes << " kB, bomb " << bomb.peakKilobytes << " kB";
}
