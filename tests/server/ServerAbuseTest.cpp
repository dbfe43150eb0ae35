#include "tests/server/RawClient.h"
#include "tests/server/ServerProcess.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The peak resident size of a process, in KiB, or -1.
long peakResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

int statusFor(int port, const std::string &request)
{
    RawClient client(port);
    client.send(request);
    const auto response = client.readResponse(5s);
    return response ? RawClient::statusOf(*response) : 0;
}

} // namespace

// Bodies over a route's bound, compressed bodies, header floods and many slow senders: each is
// refused or cut off, normal requests keep being answered within a second, and memory stays near
// where it started.
TEST(ServerAbuse, RefusesAbuseAndKeepsServingWithBoundedMemory)
{
    QTemporaryDir data;
    ServerProcess server;
    ASSERT_TRUE(server.start({ QStringLiteral("--data"), data.path() })) << server.log().toStdString();
    const int port = server.port();
    const std::string feedRequest = "GET /tarnwick/us.xml HTTP/1.1\r\nHost: t\r\n\r\n";
    ASSERT_EQ(statusFor(port, feedRequest), 200);
    const long before = peakResidentKiB(server.pid());
    ASSERT_GT(before, 0);

    // A gzip bomb's worth of bytes, posted where no body is read and where one is.
    std::string compressed(291 * 1024, '\0');
    for (char &c : compressed)
        c = char(QRandomGenerator::global()->generate());
    EXPECT_EQ(statusFor(port,
                  "POST /tarnwick/us.xml HTTP/1.1\r\nHost: t\r\nContent-Encoding: gzip\r\nContent-Length: "
                      + std::to_string(compressed.size()) + "\r\n\r\n" + compressed),
        405);
    EXPECT_EQ(statusFor(port,
                  "POST /crash/post.php HTTP/1.1\r\nHost: t\r\nContent-Encoding: gzip\r\nContent-Length: "
                      + std::to_string(compressed.size()) + "\r\n\r\n" + compressed),
        415);
    // Far over the crash intake's bound: refused from the header, whatever follows.
    {
        RawClient client(port);
        client.send("POST /crash/post.php HTTP/1.1\r\nHost: t\r\nContent-Length: 4000000000\r\n\r\n");
        const auto response = client.readResponse(5s);
        ASSERT_TRUE(response);
        EXPECT_EQ(RawClient::statusOf(*response), 413);
    }
    std::string fields;
    for (int i = 0; i < 5000; ++i)
        fields += "X-" + std::to_string(i) + ": v\r\n";
    EXPECT_EQ(statusFor(port, "GET /tarnwick/us.xml HTTP/1.1\r\nHost: t\r\n" + fields + "\r\n"), 431);

    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<RawClient>(port));
        slow.back()->send("GET /tarnwick/us.xml HTTP/1.1\r\n");
    }
    for (int round = 0; round < 4; ++round) {
        for (auto &client : slow)
            client->send("X-Slow: " + std::to_string(round) + "\r\n");
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(statusFor(port, feedRequest), 200) << "round " << round;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << "round " << round;
        std::this_thread::sleep_for(500ms);
    }

    const long after = peakResidentKiB(server.pid());
    std::printf("peak resident: %ld KiB before the abuse, %ld KiB after\n", before, after);
    EXPECT_LT(after - before, 64 * 1024) << "KiB";
    slow.clear();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// The first stop signal lets the request in hand finish (here a body still arriving); a second
// one ends the process at once.
TEST(ServerAbuse, FirstSignalFinishesTheRequestInHandSecondEndsAtOnce)
{
    const std::string header = "POST /crash/post.php HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\n";
    {
        ServerProcess server;
        ASSERT_TRUE(server.start({}));
        RawClient client(server.port());
        client.send(header + "log=");
        std::this_thread::sleep_for(200ms);
        server.sendSignal(SIGTERM);
        EXPECT_FALSE(server.waitForExit(500)) << "the request in hand is waited for";
        client.send("abcdef");
        const auto response = client.readResponse(5s);
        ASSERT_TRUE(response);
        EXPECT_EQ(RawClient::statusOf(*response), 503) << "a server without --data keeps no reports";
        EXPECT_EQ(server.waitForExit(5000), 0);
    }
    {
        ServerProcess server;
        ASSERT_TRUE(server.start({}));
        RawClient client(server.port());
        client.send(header + "log=");
        std::this_thread::sleep_for(200ms);
        server.sendSignal(SIGTERM);
        EXPECT_FALSE(server.waitForExit(500));
        const auto second = std::chrono::steady_clock::now();
        server.sendSignal(SIGTERM);
        EXPECT_EQ(server.waitForExit(5000), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - second, 1s);
        EXPECT_TRUE(server.log().contains(QStringLiteral("stopping at once"))) << server.log().toStdString();
    }
}
