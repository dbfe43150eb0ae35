/*
 * Calls RealmSourceCheck::run against real local endpoints and checks the connected flag and the
 * exact message for each way a source can answer. For the API it uses the fake token and realm
 * API; for a feed server it uses small web servers that give one fixed answer. A port that refuses
 * connections is found by binding a free loopback port and closing it again. English translations
 * are installed first so that plural forms such as "5 realms" come out as the messages expect.
 */
#include "core/RealmSourceCheck.h"
#include "tests/live/FakeBattleNet.h"
#include "translations/AppTranslations.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// The preferences' "Check" button: what it says for each way a source can answer, in the words a
// player reads under the box.

namespace {

// A web server on 127.0.0.1 that serves one body at every path.
class OneAnswerServer {
public:
    // Binds to any free loopback port, serves m_body at every GET path on its own thread, and
    // returns only once the server loop is running. The type pointer is kept by the handler, so it
    // must outlive the server; the string literals passed here do.
    explicit OneAnswerServer(QByteArray body, const char *type)
        : m_body(std::move(body))
    {
        m_server.Get(".*", [this, type](const httplib::Request &, httplib::Response &response) {
            response.set_content(m_body.constData(), std::size_t(m_body.size()), type);
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waits in 5 ms steps so no test request is made before the listen loop runs.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // stop must come before join, since listen_after_bind blocks its thread until the server is
    // stopped.
    ~OneAnswerServer()
    {
        m_server.stop();
        m_thread.join();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    QByteArray m_body;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

// A port on 127.0.0.1 that was free a moment ago and has nobody listening: connecting is refused.
int closedPort()
{
    // Binding port 0 lets the system choose a free port, which getsockname reads back. The socket
    // is closed without ever listening, so connecting to that port is refused. If bind or
    // getsockname fails, the function returns 0.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// One realm holding two servers, so a check on this feed reports 2 realms.
const QByteArray kFeed = R"(<?xml version="1.0"?>
<servers updated="Fri, 4 Dec 2026 14:03:00 +0000"><realm timezone="Pacific">
<server><name>Alpha</name><type>PVP</type><load>Low</load><status>Online</status></server>
<server><name>Beta</name><type>Normal</type><load>High</load><status>Online</status></server>
</realm></servers>)";

} // namespace

TEST(RealmSourceCheck, AnswersForTheApi)
{
    // The English plural forms, as every program installs them.
    AppTranslations::install(QLocale::c());
    FakeBattleNet fake;
    fake.setPages(QStringLiteral("us"),
        { battleNetAnswer(QStringLiteral("connected-realm-us-page1.json")),
            battleNetAnswer(QStringLiteral("connected-realm-us-page2.json")) });
    fake.setPages(QStringLiteral("eu"), { battleNetAnswer(QStringLiteral("connected-realm-eu-page1.json")) });

    struct Case {
        const char *name;
        QString secret;
        QString tokenUrl;
        int region;
        bool connected;
        QString message;
    };
    // Built once before the table, so the refused-port case and its expected message rest on one
    // port.
    const QString unreachableToken = QStringLiteral("http://127.0.0.1:%1/token").arg(closedPort());
    // Region 1 is Europe and region 0 the United States, with 5 and 13 realms in the fake's pages.
    const Case cases[] = {
        { "a good client", QStringLiteral("test-secret"), fake.tokenUrl(), 1, true,
            QStringLiteral("Connected: 5 realms in Europe") },
        { "a good client, the other region", QStringLiteral("test-secret"), fake.tokenUrl(), 0, true,
            QStringLiteral("Connected: 13 realms in the United States") },
        { "a refused client", QStringLiteral("not-the-secret"), fake.tokenUrl(), 1, false,
            QStringLiteral("The API refused this client ID or secret") },
        { "nobody listening", QStringLiteral("test-secret"), unreachableToken, 1, false,
            QStringLiteral("Could not reach 127.0.0.1: Connection refused") },
        { "a secret to another machine over http", QStringLiteral("test-secret"),
            QStringLiteral("http://192.0.2.7/token"), 1, false,
            QStringLiteral("Tarnwick sends the secret only over https (plain http only to this computer)") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RealmSourceCheck::Request request;
        request.source.kind = RealmSource::Kind::Api;
        request.source.clientId = QStringLiteral("test-client");
        request.source.apiBase = fake.baseUrl();
        request.source.tokenUrl = c.tokenUrl;
        request.secret = c.secret;
        request.region = c.region;
        const RealmSourceCheck::Result result = RealmSourceCheck::run(request);
        EXPECT_EQ(result.connected, c.connected);
        EXPECT_EQ(result.message, c.message);
    }

    // An API that does not answer in time.
    fake.queueTokenTrouble({ 0, {}, {}, true });
    RealmSourceCheck::Request slow;
    slow.source.kind = RealmSource::Kind::Api;
    slow.source.clientId = QStringLiteral("test-client");
    slow.source.apiBase = fake.baseUrl();
    slow.source.tokenUrl = fake.tokenUrl();
    slow.secret = QStringLiteral("test-secret");
    // With a 1000 ms timeout the message gives whole seconds: "timed out after 1 s".
    slow.timeout = std::chrono::milliseconds(1000);
    EXPECT_EQ(RealmSourceCheck::run(slow).message, QStringLiteral("Could not reach 127.0.0.1: timed out after 1 s"));
}

TEST(RealmSourceCheck, AnswersForAServer)
{
    AppTranslations::install(QLocale::c());
    OneAnswerServer feed(kFeed, "text/xml");
    OneAnswerServer webPage("<html><body>It works!</body></html>", "text/html");
    // A well-formed servers element with no realm, so the check can tell "no realms" apart from
    // "not a feed".
    OneAnswerServer emptyFeed(R"(<servers updated="Fri, 4 Dec 2026 14:03:00 +0000"></servers>)", "text/xml");
    struct Case {
        const char *name;
        QString address;
        bool connected;
        QString message;
    };
    const Case cases[] = {
        { "a feed", feed.baseUrl(), true, QStringLiteral("Connected: 2 realms in the United States") },
        { "a feed, trailing slash", feed.baseUrl() + QStringLiteral("/"), true,
            QStringLiteral("Connected: 2 realms in the United States") },
        { "another web server", webPage.baseUrl(), false,
            QStringLiteral("This server answered, but not with a realm feed") },
        { "a feed without realms", emptyFeed.baseUrl(), false,
            QStringLiteral("This server answered with a realm feed, but it lists no realms") },
        { "nobody listening", QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), false,
            QStringLiteral("Could not reach 127.0.0.1: Connection refused") },
        { "not a web address", QStringLiteral("realms.example"), false,
            QStringLiteral("This is not a web address: realms.example") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RealmSourceCheck::Request request;
        request.serverUrl = c.address;
        const RealmSourceCheck::Result result = RealmSourceCheck::run(request);
        EXPECT_EQ(result.connected, c.connected);
        EXPECT_EQ(result.message, c.message);
    }
}
