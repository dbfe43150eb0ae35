// The real server as a stranger on the open internet meets it: request shapes two servers on the
// way could read differently, trailers, address limits, headers of the pages, the history's cost,
// the crash store and the name search.

#include "tests/server/RawClient.h"
#include "tests/server/ServerProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::string head(const std::string &response)
{
    return response.substr(0, response.find("\r\n\r\n") + 2);
}

// The value of a response's header field, or empty.
std::string headerValue(const std::string &response, const std::string &name)
{
    const std::string wanted = "\r\n" + name + ": ";
    const std::size_t at = head(response).find(wanted);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + wanted.size();
    return response.substr(start, response.find("\r\n", start) - start);
}

std::string roundTrip(int port, const std::string &request, std::chrono::milliseconds within = 30s)
{
    RawClient client(port);
    client.send(request);
    const auto response = client.readResponse(within);
    return response ? *response : std::string();
}

} // namespace

// A body framed in a way a proxy in front could read otherwise is refused and the connection
// closed: what follows it is never served as a request of its own.
TEST(OpenInternet, DesyncShapesAreRefusedAndTheConnectionClosed)
{
    QTemporaryDir data;
    ServerProcess server;
    ASSERT_TRUE(server.start({ QStringLiteral("--data"), data.path() })) << server.log().toStdString();
    const std::string smuggled = "GET /smuggled-path HTTP/1.1\r\nHost: t\r\n\r\n";
    const std::string post = "POST /crash/post.php HTTP/1.1\r\nHost: t\r\n";
    const struct {
        const char *what;
        std::string request;
        int status;
    } cases[] = {
        { "unknown coding", post + "Transfer-Encoding: xchunked\r\n\r\n" + smuggled, 501 },
        { "identity", post + "Transfer-Encoding: identity\r\n\r\n" + smuggled, 400 },
        { "chunked then gzip", post + "Transfer-Encoding: chunked, gzip\r\n\r\n" + smuggled, 400 },
        { "chunked twice", post + "Transfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n" + smuggled, 400 },
        { "gzip then chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" + smuggled, 400 },
        { "folded Content-Length",
            post + "Content-Length:\r\n " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled, 400 },
        { "folded other field", "GET /tarnwick/us.xml HTTP/1.1\r\nHost: t\r\nX-A: b\r\n\tc\r\n\r\n" + smuggled, 400 },
        { "HTTP/1.1 without Host", "GET /tarnwick/us.xml HTTP/1.1\r\n\r\n" + smuggled, 400 },
        { "two Host fields", "GET /tarnwick/us.xml HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n" + smuggled, 400 },
        { "chunk size past 64 bits", post + "Transfer-Encoding: chunked\r\n\r\n1" + std::string(20, '0') + "\r\nx\r\n",
            400 },
        { "bare line feeds in chunks", post + "Transfer-Encoding: chunked\r\n\r\n5\nlog=x\n0\n\n" + smuggled, 400 },
    };
    for (const auto &c : cases) {
        RawClient client(server.port());
        ASSERT_TRUE(client.connected());
        client.send(c.request);
        const auto response = client.readResponse(5s);
        ASSERT_TRUE(response) << c.what << ": answered, not left in silence";
        EXPECT_EQ(RawClient::statusOf(*response), c.status) << c.what << "\n" << *response;
        EXPECT_EQ(headerValue(*response, "Connection"), "close") << c.what;
        EXPECT_FALSE(client.readResponse(1s)) << c.what << ": nothing after the refusal";
        EXPECT_TRUE(client.closedWithin(8s)) << c.what;
    }
    // The shapes that stay served: HTTP/1.0 needs no Host, and chunked alone is read as a body.
    EXPECT_EQ(RawClient::statusOf(roundTrip(server.port(), "GET /tarnwick/us.xml HTTP/1.0\r\n\r\n")), 200);
    EXPECT_EQ(RawClient::statusOf(
                  roundTrip(server.port(), post + "Transfer-Encoding: Chunked\r\n\r\n5\r\nlog=x\r\n0\r\n\r\n")),
        200);
    EXPECT_EQ(server.stop(SIGTERM), 0);
    EXPECT_FALSE(server.log().contains(QStringLiteral("smuggled"))) << server.log().toStdString();
}

// Behind a trusted proxy the client is the one the proxy names in the header, never one a trailer
// of the body names.
TEST(OpenInternet, TrailersNeverNameTheClient)
{
    QTemporaryDir data;
    ServerProcess server;
    ASSERT_TRUE(server.start(
        { QStringLiteral("--data"), data.path(), QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1") }))
        << server.log().toStdString();
    const std::string request = "POST /crash/post.php HTTP/1.1\r\nHost: t\r\nX-Forwarded-For: 198.51.100.9\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n5\r\nlog=x\r\n0\r\n"
                                "X-Real-IP: 203.0.113.66\r\nX-Forwarded-For: 203.0.113.67\r\nHost: other\r\n\r\n";
    EXPECT_EQ(RawClient::statusOf(roundTrip(server.port(), request)), 200);
    EXPECT_EQ(server.stop(SIGTERM), 0);
    const QString log = server.log();
    EXPECT_TRUE(log.contains(QStringLiteral("from 198.51.100.9 "))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("203.0.113.6"))) << log.toStdString();
}

// One IPv6 host holds a /64: every address in it shares one budget of new accounts, while another
// /64 has its own.
TEST(OpenInternet, AddressLimitsCountAnIpv6HostsWholeSlash64)
{
    QTemporaryDir data;
    ServerProcess server;
    ASSERT_TRUE(server.start(
        { QStringLiteral("--data"), data.path(), QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1") }))
        << server.log().toStdString();
    const auto create = [&server](const std::string &name, const std::string &client) {
        const std::string body = "<?xml version=\"1.0\"?><methodCall><methodName>friends.createUser</methodName>"
                                 "<params><param><value><string>"
            + name
            + "</string></value></param><param><value><string>a long password</string></value></param>"
              "<param><value><string></string></value></param></params></methodCall>";
        return roundTrip(server.port(),
            "POST /tarnwick/xmlrpc.php HTTP/1.1\r\nHost: t\r\nContent-Type: text/xml\r\nX-Real-IP: " + client
                + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    };
    for (int i = 0; i < 10; ++i) {
        const std::string answer = create("host" + std::to_string(i), "2001:db8:1:2::" + std::to_string(i + 1));
        EXPECT_NE(answer.find("<boolean>1</boolean>"), std::string::npos) << answer;
    }
    EXPECT_NE(create("host10", "2001:db8:1:2:ffff:1:2:3").find("Too many new accounts"), std::string::npos)
        << "another address of the same /64";
    EXPECT_NE(create("other0", "2001:db8:1:3::1").find("<boolean>1</boolean>"), std::string::npos)
        << "the next /64 is another host";
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// The small things a browser or a census relies on: what a path allows, answers a browser may not
// take for another type, pages no other site may frame, a history file only its owner reads, and
// a HEAD that is no update check.
TEST(OpenInternet, AnswersSayWhatTheyAreAndAHeadIsNoUpdateCheck)
{
    QTemporaryDir data;
    ServerProcess server;
    ASSERT_TRUE(server.start({ QStringLiteral("--data"), data.path() })) << server.log().toStdString();
    const auto get = [&server](const std::string &method, const std::string &path) {
        RawClient client(server.port());
        client.send(method + " " + path + " HTTP/1.1\r\nHost: t\r\n\r\n");
        const auto response = client.readResponse(30s, method != "HEAD");
        return response ? *response : std::string();
    };

    const std::string refused = get("DELETE", "/tarnwick/us.xml");
    EXPECT_EQ(RawClient::statusOf(refused), 405);
    EXPECT_EQ(headerValue(refused, "Allow"), "GET, HEAD");
    EXPECT_EQ(headerValue(get("PUT", "/crash/post.php"), "Allow"), "POST");

    for (const char *path : { "/tarnwick/history/us.json", "/tarnwick/us/", "/tarnwick/us/realm?name=Aerie%20Peak",
             "/tarnwick/friends/", "/tarnwick/us.xml", "/nowhere" }) {
        const std::string answer = get("GET", path);
        EXPECT_EQ(headerValue(answer, "X-Content-Type-Options"), "nosniff") << path << "\n" << head(answer);
        if (headerValue(answer, "Content-Type").rfind("text/html", 0) == 0) {
            EXPECT_NE(headerValue(answer, "Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos)
                << path << "\n"
                << head(answer);
        }
    }

    EXPECT_EQ(RawClient::statusOf(get("HEAD", "/updates/write.php?host=probed&version=1&application=Tarnwick")), 200);
    EXPECT_EQ(RawClient::statusOf(get("GET", "/updates/write.php?host=checked&version=1&application=Tarnwick")), 200);
    EXPECT_EQ(server.stop(SIGTERM), 0);
    const QString log = server.log();
    EXPECT_TRUE(log.contains(QStringLiteral("update check: host checked"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("probed"))) << log.toStdString();

    sqlite3 *database = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(data.filePath(QStringLiteral("friends.sqlite"))).constData(), &database,
                  SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    sqlite3_stmt *count = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(database, "SELECT group_concat(host) FROM update_checks", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    const auto *hosts = reinterpret_cast<const char *>(sqlite3_column_text(count, 0));
    EXPECT_EQ(std::string(hosts ? hosts : ""), "checked");
    sqlite3_finalize(count);
    sqlite3_close(database);

    for (const char *file : { "history.sqlite", "friends.sqlite" }) {
        const QFileInfo info(data.filePath(QString::fromLatin1(file)));
        ASSERT_TRUE(info.exists()) << file;
        EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions())
            << file;
    }
}

// Strangers behind a proxy, each from an address of its own, asking for every region-wide range at
// once: each is answered at once (the history, 429 over its address's share, or 503 with
// Retry-After while another range is being made), never by a worker held waiting, and a player's
// feed poll and update check beside them are answered throughout.
TEST(OpenInternet, StrangersAskingEveryHistoryRangeAreAnsweredAtOnceBesidePlayers)
{
    QTemporaryDir data;
    ServerProcess server;
    ASSERT_TRUE(server.start({ QStringLiteral("--data"), data.path(), QStringLiteral("--trusted-proxy"),
        QStringLiteral("127.0.0.1"), QStringLiteral("--regions"), QStringLiteral("us") }))
        << server.log().toStdString();
    // The demo's week is written by the first poll.
    for (int i = 0; i < 100 && !server.log().contains(QStringLiteral("days of us written")); ++i)
        std::this_thread::sleep_for(100ms);

    std::atomic<bool> strangersDone { false };
    std::atomic<int> answered { 0 };
    std::atomic<int> unexpected { 0 };
    std::atomic<int> busyWithoutRetry { 0 };
    std::vector<std::thread> strangers;
    for (int s = 0; s < 30; ++s) {
        strangers.emplace_back([&, s] {
            for (int days = 8; days <= 90; days += 3) {
                const std::string response = roundTrip(server.port(),
                    "GET /tarnwick/history/us.json?days=" + std::to_string(days)
                        + " HTTP/1.1\r\nHost: t\r\nAccept-Encoding: gzip\r\nX-Real-IP: 198.51.100." + std::to_string(s)
                        + "\r\n\r\n",
                    60s);
                const int status = RawClient::statusOf(response);
                if (status == 503 && headerValue(response, "Retry-After").empty())
                    ++busyWithoutRetry;
                if (status == 200 || status == 429 || status == 503)
                    ++answered;
                else
                    ++unexpected;
            }
        });
    }
    int playerCalls = 0;
    int playerFailures = 0;
    while (!strangersDone.load()) {
        for (const char *path : { "/tarnwick/us.xml", "/updates/write.php?host=p&version=1&application=Tarnwick" }) {
            ++playerCalls;
            if (RawClient::statusOf(roundTrip(server.port(),
                    std::string("GET ") + path + " HTTP/1.1\r\nHost: t\r\nX-Real-IP: 192.0.2.1\r\n\r\n", 20s))
                != 200)
                ++playerFailures;
        }
        bool allDone = answered.load() + unexpected.load() >= 30 * 28;
        strangersDone.store(allDone);
        std::this_thread::sleep_for(50ms);
    }
    for (std::thread &stranger : strangers)
        stranger.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(busyWithoutRetry.load(), 0);
    EXPECT_GT(playerCalls, 0);
    EXPECT_EQ(playerFailures, 0) << "of " << playerCalls;
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// One address posting tiny reports as fast as it is answered gets its few kept and the rest
// refused with 429, so the store keeps everybody else's.
TEST(OpenInternet, OneAddressCannotFlushTheCrashStore)
{
    QTemporaryDir data;
    ServerProcess server;
    ASSERT_TRUE(server.start(
        { QStringLiteral("--data"), data.path(), QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1") }))
        << server.log().toStdString();
    const auto post = [&server](const std::string &client, const std::string &log) {
        const std::string body = "application=tarnwick&version=1.5&log=" + log;
        return roundTrip(server.port(),
            "POST /crash/post.php HTTP/1.1\r\nHost: t\r\nX-Tarnwick-Crash-Log: Tarnwick\r\nX-Real-IP: " + client
                + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    };
    EXPECT_EQ(RawClient::statusOf(post("192.0.2.10", "real-report")), 200);
    int kept = 0;
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
        // Every address of one /64 counts as one.
        const std::string response = post("2001:db8:9:9::" + std::to_string(i + 1), "flood");
        kept += RawClient::statusOf(response) == 200;
        if (RawClient::statusOf(response) == 429) {
            ++refused;
            EXPECT_FALSE(headerValue(response, "Retry-After").empty());
        }
    }
    EXPECT_LE(kept, 5);
    EXPECT_EQ(kept + refused, 200);
    EXPECT_EQ(RawClient::statusOf(post("192.0.2.11", "second-real-report")), 200);
    EXPECT_EQ(server.stop(SIGTERM), 0);

    QProcess list;
    list.start(QStringLiteral(TARNWICK_SERVER_BINARY),
        { QStringLiteral("--data"), data.path(), QStringLiteral("--list-crashes") });
    ASSERT_TRUE(list.waitForFinished(30000));
    const QStringList lines
        = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), kept + 2) << lines.join(QLatin1Char('\n')).toStdString();
}

// A signed-in stranger cannot list every user: a search names at least three letters of the start
// of a name (or a whole name), and an account runs out of searches long before it runs out of
// prefixes.
TEST(OpenInternet, SearchesCannotListEveryUser)
{
    QTemporaryDir data;
    ServerProcess server;
    ASSERT_TRUE(server.start({ QStringLiteral("--data"), data.path() })) << server.log().toStdString();
    const auto rpc = [&server](const std::string &method, const std::string &params) {
        const std::string body = "<?xml version=\"1.0\"?><methodCall><methodName>" + method + "</methodName><params>"
            + params + "</params></methodCall>";
        return roundTrip(server.port(),
            "POST /tarnwick/xmlrpc.php HTTP/1.1\r\nHost: t\r\nContent-Type: text/xml\r\nContent-Length: "
                + std::to_string(body.size()) + "\r\n\r\n" + body);
    };
    const auto text
        = [](const std::string &value) { return "<param><value><string>" + value + "</string></value></param>"; };
    for (const char *name : { "mallory", "orvyn", "orvyna", "tilda" })
        ASSERT_NE(rpc("friends.createUser", text(name) + text("a long password") + text("")).find("<boolean>1"),
            std::string::npos);
    const std::string mallory = text("mallory") + text("a long password");
    for (const char *empty : { "", "   " }) {
        const std::string answer = rpc("friends.search", mallory + text(empty));
        EXPECT_NE(answer.find("Search for at least 3 characters"), std::string::npos) << empty << answer;
    }
    for (const char *tooShort : { "o", "or" }) {
        const std::string answer = rpc("friends.search", mallory + text(tooShort));
        EXPECT_NE(answer.find("<array><data></data></array>"), std::string::npos) << "only a whole name" << answer;
    }
    const std::string found = rpc("friends.search", mallory + text("ORV"));
    EXPECT_NE(found.find("<string>orvyn</string>"), std::string::npos) << found;
    EXPECT_NE(found.find("<string>orvyna</string>"), std::string::npos) << found;
    EXPECT_EQ(found.find("tilda"), std::string::npos) << "names from their start only";
    int answered = 3;
    std::string refused;
    for (int i = 0; i < 40 && refused.empty(); ++i) {
        const std::string answer = rpc("friends.search", mallory + text("aa" + std::string(1, char('a' + i % 26))));
        if (answer.find("faultCode") != std::string::npos)
            refused = answer;
        else
            ++answered;
    }
    EXPECT_EQ(answered, 20);
    EXPECT_NE(refused.find("Too many searches"), std::string::npos) << refused;
    EXPECT_EQ(server.stop(SIGTERM), 0);
}
