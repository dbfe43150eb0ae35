/*
 * Runs the friends XML-RPC routes on an in-process HTTP server over an in-memory SQLite store and
 * checks how answers are compressed. The fixture fills the store before the server starts, so
 * every test sees the same thirteen accounts. post then sends raw requests with a chosen
 * Accept-Encoding, and headerOf and RawClient take the answers apart.
 */
#include "server/friends/FriendsRoutes.h"
#include "server/friends/FriendsMethods.h"
#include "server/friends/SqliteFriendsStore.h"
#include "tests/server/Gunzip.h"
#include "tests/server/InProcessServer.h"
#include "tests/server/RawClient.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Returns the value of the named header from the head of a raw response, or empty when the header
// is absent. The key is searched with a leading CRLF, so neither the status line nor a longer name
// ending in the same letters can match. For example, "Vary" yields "Accept-Encoding" from a head
// containing "\r\nVary: Accept-Encoding\r\n". The match is case-sensitive.
std::string headerOf(const std::string &response, const std::string &name)
{
    const std::string head = response.substr(0, response.find("\r\n\r\n"));
    const std::string key = "\r\n" + name + ": ";
    const std::size_t at = head.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + key.size();
    return head.substr(start, head.find("\r\n", start) - start);
}

// Builds a methodCall whose first two params are the user and the password pw, plus a third string
// param only when extra is non-empty.
std::string call(const std::string &method, const std::string &user, const std::string &extra = {})
{
    return "<?xml version=\"1.0\"?><methodCall><methodName>" + method + "</methodName><params><param><value>" + user
        + "</value></param><param><value>pw</value></param>"
        + (extra.empty() ? std::string() : "<param><value>" + extra + "</value></param>") + "</params></methodCall>";
}

// The friends route on the HTTP engine, over a store where ann has twelve mutual friends with two
// characters each.
class FriendsRoutesTest : public testing::Test {
protected:
    void SetUp() override
    {
        FriendsMethods::Settings settings;
        // The cheapest cost keeps hashing quick; one hash of pw is made and shared by every
        // account.
        settings.hashingCost = PasswordHasher::cheapestCost();
        auto methods = std::make_shared<FriendsMethods>(m_store, settings);
        const QString hash = PasswordHasher(settings.hashingCost).hash(QStringLiteral("pw"));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QList<qint64> friends;
        // i runs from 0 to 12 inclusive. At 0 it makes the main account, and at 1 to 12 it makes
        // twelve friends, each with status 2 and two characters. Each friend lists id 1, taken to
        // be the first account created, and the main account lists all twelve, so every pair is
        // mutual.
        for (int i = 0; i <= 12; ++i) {
            const std::optional<qint64> id = m_store->createAccount(
                i == 0 ? QStringLiteral("ann") : QStringLiteral("friend%1").arg(i), QString(), hash, now);
            ASSERT_TRUE(id);
            m_store->setStatus(*id, 2, now);
            m_store->setCharacters(*id,
                QStringLiteral(R"([{"name":"Vey%1","server":"Alleria"},{"name":"Brisk%1","server":"Khadgar"}])")
                    .arg(i));
            if (i > 0) {
                friends.append(*id);
                m_store->setFriends(*id, { 1 });
            }
        }
        m_store->setFriends(1, friends);
        // The lambda holds its own copy of the methods pointer, so the methods live as long as the
        // registered routes.
        m_server = std::make_unique<InProcessServer>(
            [methods](HttpRouter &router) { registerFriendsRoutes(router, methods); });
        ASSERT_TRUE(m_server->isRunning());
    }

    std::string post(const std::string &body, const std::string &acceptEncoding)
    {
        RawClient client(m_server->port());
        std::string request = "POST /tarnwick/xmlrpc.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n";
        if (!acceptEncoding.empty())
            request += "Accept-Encoding: " + acceptEncoding + "\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        EXPECT_TRUE(client.send(request));
        return client.readResponse().value_or(std::string());
    }

    // ":memory:" gives SQLite a database private to this connection, so each test starts with
    // fresh data.
    std::shared_ptr<SqliteFriendsStore> m_store = std::make_shared<SqliteFriendsStore>(QStringLiteral(":memory:"));
    std::unique_ptr<InProcessServer> m_server;
};

} // namespace

// The lists go out gzipped to clients that take it and decode to exactly the plain answer.
TEST_F(FriendsRoutesTest, ListsGoOutGzippedToClientsThatTakeIt)
{
    // Both list methods are checked: every friend's status, and a search for "friend", which
    // matches all twelve.
    for (const std::string &body : { call("friends.allStatus", "ann"), call("friends.search", "ann", "friend") }) {
        SCOPED_TRACE(body);
        const std::string plain = post(body, "");
        ASSERT_EQ(RawClient::statusOf(plain), 200);
        EXPECT_EQ(headerOf(plain, "Content-Encoding"), "");
        EXPECT_EQ(headerOf(plain, "Vary"), "Accept-Encoding");
        const std::string plainBody = RawClient::bodyOf(plain);
        // The plain answer must be at least 1024 bytes, so the compression checks below have
        // something to win.
        ASSERT_GE(plainBody.size(), 1024u);

        const std::string zipped = post(body, "gzip, deflate");
        ASSERT_EQ(RawClient::statusOf(zipped), 200);
        EXPECT_EQ(headerOf(zipped, "Content-Encoding"), "gzip");
        EXPECT_EQ(headerOf(zipped, "Vary"), "Accept-Encoding");
        EXPECT_EQ(headerOf(zipped, "Content-Type"), "text/xml; charset=utf-8");
        const std::string zippedBody = RawClient::bodyOf(zipped);
        // The gzip body must be under a quarter of the plain one; for example, a 6000-byte list
        // must zip to under 1500 bytes.
        EXPECT_LT(zippedBody.size() * 4, plainBody.size());
        EXPECT_EQ(gunzipped(zippedBody), plainBody);

        // "gzip;q=0" refuses gzip even though it is named, so the answer must come plain and
        // byte-identical.
        const std::string refused = post(body, "gzip;q=0, identity");
        EXPECT_EQ(headerOf(refused, "Content-Encoding"), "");
        EXPECT_EQ(RawClient::bodyOf(refused), plainBody);
    }
}

// A fault is a few hundred bytes: gzip would not pay.
TEST_F(FriendsRoutesTest, ShortAnswersGoOutPlain)
{
    // An unknown user gets a fault, which stays uncompressed even though the client offers gzip.
    const std::string fault = post(call("friends.allStatus", "nobody"), "gzip");
    ASSERT_EQ(RawClient::statusOf(fault), 200);
    EXPECT_EQ(headerOf(fault, "Content-Encoding"), "");
    EXPECT_NE(RawClient::bodyOf(fault).find("<fault>"), std::string::npos);
}
