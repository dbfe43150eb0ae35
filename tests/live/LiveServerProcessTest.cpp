/*
 * Runs the real server binary against a fake token and realm API, then reads its feeds, its JSON
 * status page and its log over HTTP. The status tool is also run against it, as a client would be.
 * The fixture loads fixed realm pages for us and eu and sets the one client ID and secret the fake
 * accepts. Each test starts its own ServerProcess, passes credentials by file or by environment,
 * and stops it with SIGTERM, expecting exit code 0. The API tests also check that the secret never
 * reaches the log, and one test covers the demo and file sources.
 */
#include "tests/fakes/StatusToolRun.h"
#include "tests/live/FakeBattleNet.h"
#include "tests/live/QtTestPrinters.h"
#include "tests/server/ServerProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace {

struct Answer {
    int status = 0;
    QByteArray body;
};

// Returns status 0 with an empty body when no response arrives at all, which keeps that case apart
// from any HTTP status.
Answer get(int port, const std::string &path)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const auto response = client.Get(path);
    if (!response)
        return {};
    return { response->status, QByteArray::fromStdString(response->body) };
}

// The first poll runs as the server starts; wait for it without assuming how long it takes.
Answer getOnceServed(int port, const std::string &path)
{
    // Retries every 50 ms while the answer is 503, for at most 20 s. Any other status ends the
    // wait at once, including 0 from a failed request.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Answer answer = get(port, path);
    while (answer.status == 503 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answer = get(port, path);
    }
    return answer;
}

ToolRun runStatusTool(const QStringList &arguments)
{
    return runStatusToolBinary(QStringLiteral(TARNWICK_STATUS_BINARY), arguments);
}

class LiveServer : public ::testing::Test {
protected:
    LiveServer()
    {
        // The us region is served as two pages and eu as one; the status check below expects 13 us
        // servers from them.
        m_fake.setPages(QStringLiteral("us"),
            { battleNetAnswer(QStringLiteral("connected-realm-us-page1.json")),
                battleNetAnswer(QStringLiteral("connected-realm-us-page2.json")) });
        m_fake.setPages(QStringLiteral("eu"), { battleNetAnswer(QStringLiteral("connected-realm-eu-page1.json")) });
        m_fake.setCredentials("e2e-client", "e2e-secret-value");
    }

    // Writes the text into the fixture's temporary directory, readable and writable by the owner
    // only, and returns the path. A failed open is recorded as a test failure, but the path is
    // still returned.
    QString credentialsFile(const QByteArray &text)
    {
        const QString path = m_dir.filePath(QStringLiteral("credentials"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }

    QStringList apiArguments() const
    {
        // Both the API base and the token URL point at the fake, so no request leaves this
        // machine.
        return { QStringLiteral("--source"), QStringLiteral("api"), QStringLiteral("--api-base"), m_fake.baseUrl(),
            QStringLiteral("--token-url"), m_fake.tokenUrl() };
    }

    FakeBattleNet m_fake;
    QTemporaryDir m_dir;
};

} // namespace

// A self-hosted server on the API: Tarnwick's status tool lists a queued realm as
// "Max (Queued)" and a down realm as "Down", and the status page reports the polls.
TEST_F(LiveServer, ServesTheApisRealmsToTarnwick)
{
    ServerProcess server;
    ASSERT_TRUE(server.start(apiArguments()
        + QStringList { QStringLiteral("--api-credentials"),
            credentialsFile("client_id=e2e-client\nclient_secret=e2e-secret-value\n") }))
        << server.log().toStdString();

    // The status tool runs only after this returns 200, so its answers come from a finished poll.
    const Answer feed = getOnceServed(server.port(), "/tarnwick/us.xml");
    ASSERT_EQ(feed.status, 200) << server.log().toStdString();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());

    const ToolRun queued = runStatusTool({ QStringLiteral("--server"), base, QStringLiteral("--region"),
        QStringLiteral("us"), QStringLiteral("Area 52") });
    EXPECT_EQ(queued.exitCode, 0) << queued.err.toStdString();
    // Only the start of the line is compared, because the update time that follows changes with
    // every run.
    EXPECT_TRUE(queued.out.startsWith(QStringLiteral("Area 52: Max (Queued) (Normal), Eastern, Updated ")))
        << queued.out.toStdString();
    const ToolRun down = runStatusTool({ QStringLiteral("--server"), base, QStringLiteral("--region"),
        QStringLiteral("us"), QStringLiteral("Argent Dawn") });
    EXPECT_TRUE(down.out.startsWith(QStringLiteral("Argent Dawn: Down (RP), Central, Updated ")))
        << down.out.toStdString() << down.err.toStdString();
    const ToolRun europe = runStatusTool({ QStringLiteral("--server"), base, QStringLiteral("--region"),
        QStringLiteral("eu"), QStringLiteral("Das Syndikat") });
    EXPECT_TRUE(europe.out.startsWith(QStringLiteral("Das Syndikat: Max (Queued) (RPPVP), German, Updated ")))
        << europe.out.toStdString() << europe.err.toStdString();

    const Answer status = get(server.port(), "/tarnwick/status");
    ASSERT_EQ(status.status, 200);
    const QJsonObject root = QJsonDocument::fromJson(status.body).object();
    EXPECT_EQ(root.value(QStringLiteral("source")).toString(), QStringLiteral("api"));
    const QJsonObject us = root.value(QStringLiteral("regions")).toArray().at(0).toObject();
    // Region 0 of the status is us, the first of the default regions us and eu.
    EXPECT_EQ(us.value(QStringLiteral("servers")).toInt(), 13) << status.body.constData();
    EXPECT_TRUE(us.value(QStringLiteral("lastSuccess")).isString()) << status.body.constData();

    EXPECT_EQ(server.stop(SIGTERM), 0);
    const QString log = server.log();
    // Only the start of the line is matched, so the time logged after it may be anything.
    EXPECT_TRUE(log.contains(QStringLiteral("source us: last success 20"))) << log.toStdString();
    // The secret was given only in the credentials file and must not show up in the server's
    // output.
    EXPECT_FALSE(log.contains(QStringLiteral("e2e-secret-value"))) << log.toStdString();
}

// Until one poll has succeeded there is no feed to serve: an error the client ignores, never an
// empty realm list, and the status says why.
TEST_F(LiveServer, RefusedCredentialsServeNoFeedAndSayWhy)
{
    // Credentials also come from these environment variables. They are needed only while the
    // process starts and are unset straight after, before the ASSERT can end the test and leave
    // them set.
    qputenv("TARNWICK_API_CLIENT_ID", "e2e-client");
    qputenv("TARNWICK_API_CLIENT_SECRET", "not-the-secret");
    ServerProcess server;
    const bool started
        = server.start(apiArguments() + QStringList { QStringLiteral("--regions"), QStringLiteral("us") });
    qunsetenv("TARNWICK_API_CLIENT_ID");
    qunsetenv("TARNWICK_API_CLIENT_SECRET");
    ASSERT_TRUE(started) << server.log().toStdString();

    // Polls the status page until the us region reports a lastError string or 20 s pass. An answer
    // that fails or cannot be parsed gives an empty object, which keeps the loop going.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    QJsonObject us;
    while (!us.value(QStringLiteral("lastError")).isString() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        us = QJsonDocument::fromJson(get(server.port(), "/tarnwick/status").body)
                 .object()
                 .value(QStringLiteral("regions"))
                 .toArray()
                 .at(0)
                 .toObject();
    }
    EXPECT_EQ(us.value(QStringLiteral("lastError")).toString(),
        QStringLiteral("token: HTTP 401 (check the API credentials)"));
    // A configured region with no successful poll yet answers 503; a region not configured answers
    // 404.
    EXPECT_EQ(get(server.port(), "/tarnwick/us.xml").status, 503);
    EXPECT_EQ(get(server.port(), "/tarnwick/eu.xml").status, 404); // not a configured region
    EXPECT_EQ(server.stop(SIGTERM), 0);
    EXPECT_FALSE(server.log().contains(QStringLiteral("not-the-secret")));
}

// Uses QProcess directly, since a server without any client ID or secret is expected to exit with
// 1 and name the missing variable on stderr.
TEST_F(LiveServer, WithoutCredentialsItDoesNotStart)
{
    qunsetenv("TARNWICK_API_CLIENT_ID");
    qunsetenv("TARNWICK_API_CLIENT_SECRET");
    QProcess process;
    process.start(QStringLiteral(TARNWICK_SERVER_BINARY),
        QStringList { QStringLiteral("--port"), QStringLiteral("0") } + apiArguments());
    // Gives up after 15 s if the process has not exited.
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("TARNWICK_API_CLIENT_ID"));
}

// The demo generator and feed files report where their feeds come from, for the regions served.
TEST(FeedStatus, DemoAndFileSourcesSayWhatTheyServe)
{
    ServerProcess demo;
    // The demo source run with eu only must serve eu and answer 404 for us.
    ASSERT_TRUE(demo.start({ QStringLiteral("--regions"), QStringLiteral("eu") })) << demo.log().toStdString();
    EXPECT_EQ(get(demo.port(), "/tarnwick/eu.xml").status, 200);
    EXPECT_EQ(get(demo.port(), "/tarnwick/us.xml").status, 404);
    const QJsonObject status = QJsonDocument::fromJson(get(demo.port(), "/tarnwick/status").body).object();
    EXPECT_EQ(status.value(QStringLiteral("source")).toString(), QStringLiteral("demo"));
    const QJsonArray regions = status.value(QStringLiteral("regions")).toArray();
    ASSERT_EQ(regions.size(), 1);
    // The status lists exactly one region and names the feed path it is served at.
    EXPECT_EQ(regions[0].toObject().value(QStringLiteral("feed")).toString(), QStringLiteral("/tarnwick/eu.xml"));
    EXPECT_EQ(demo.stop(SIGTERM), 0);

    QTemporaryDir feeds;
    QFile korea(feeds.filePath(QStringLiteral("kr.xml")));
    ASSERT_TRUE(korea.open(QIODevice::WriteOnly));
    // The feed file holds a document with no realms, and the server must hand it back byte for
    // byte.
    korea.write("<servers/>");
    korea.close();
    ServerProcess files;
    ASSERT_TRUE(
        files.start({ QStringLiteral("--feeds"), feeds.path(), QStringLiteral("--regions"), QStringLiteral("kr") }))
        << files.log().toStdString();
    EXPECT_EQ(get(files.port(), "/tarnwick/kr.xml").body, QByteArray("<servers/>"));
    // A --feeds directory makes the status report its source as "files".
    EXPECT_EQ(QJsonDocument::fromJson(get(files.port(), "/tarnwick/status").body)
                  .object()
                  .value(QStringLiteral("source"))
                  .toString(),
        QStringLiteral("files"));
    EXPECT_EQ(files.stop(SIGTERM), 0);
}
