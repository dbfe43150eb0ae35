/*
 * Starts the server binary as a child process and talks to it over raw HTTP to check the friends
 * XML-RPC service end to end. One test runs an external Python script against it. One restarts a
 * server on the same data folder to show that accounts persist and that malformed calls get
 * faults. One runs two servers on one PostgreSQL database to show that they share their state.
 * Each test starts its servers first, makes calls through post, and ends by stopping each server
 * with SIGTERM and expecting 0 back.
 */
#include "tests/server/RawClient.h"
#include "tests/server/ServerProcess.h"
#include "tests/server/TestDatabase.h"

#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Sends one raw HTTP POST carrying an XML-RPC body and returns the whole response, head and body.
// It returns an empty string when no response could be read, so a following find gives npos and
// the expectation fails instead of the test crashing.
std::string post(int port, const std::string &body)
{
    RawClient client(port);
    // Content-Length is body.size() in bytes, so the framing stays right even for multibyte UTF-8
    // bodies.
    client.send("POST /tarnwick/xmlrpc.php HTTP/1.1\r\nHost: t\r\nContent-Type: text/xml\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body);
    const auto response = client.readResponse();
    return response ? *response : std::string();
}

// Builds the call that creates an account with the given name, the password "password" and a fixed
// e-mail. The name is inserted without XML escaping, so callers pass plain names only.
std::string createUser(const char *name)
{
    return std::string("<?xml version=\"1.0\"?><methodCall><methodName>friends.createUser</methodName><params>")
        + "<param><value>" + name + "</value></param><param><value>password</value></param>"
        + "<param><value>e@x</value></param></params></methodCall>";
}

} // namespace

// Python's standard xmlrpc.client, an implementation independent of ours, against every method.
TEST(FriendsProcess, PythonsXmlRpcClientGetsWhatTheTarnwickClientReads)
{
    QTemporaryDir data;
    ServerProcess server;
    // If the server does not start, its log goes into the failure message.
    ASSERT_TRUE(server.start({ QStringLiteral("--data"), data.path() })) << server.log().toStdString();
    QProcess python;
    // With merged channels, one readAll after a failure shows both the script's standard output
    // and its error output.
    python.setProcessChannelMode(QProcess::MergedChannels);
    // The script's only argument is the server's port.
    python.start(
        QStringLiteral(TW_PYTHON), { QStringLiteral(TW_FRIENDS_INTEROP_SCRIPT), QString::number(server.port()) });
    // The script gets at most 120000 ms; waitForFinished returns false on timeout, and that stops
    // the test here.
    ASSERT_TRUE(python.waitForFinished(120000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAll().toStdString() << server.log().toStdString();
    // The whole server log, as it stands after the script has run, is searched for this string.
    EXPECT_FALSE(server.log().contains(QStringLiteral("pw-orvyn"))) << "passwords never reach the log";
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// Accounts live in the data folder; malformed calls are answered with faults; the help page is
// there.
TEST(FriendsProcess, KeepsAccountsAcrossRestartsAndAnswersGarbageWithFaults)
{
    // The temporary folder outlives the inner scope, so the second server opens the data the first
    // one wrote.
    QTemporaryDir data;
    {
        // The inner scope ends this server before the second one starts on the same folder.
        ServerProcess server;
        ASSERT_TRUE(server.start({ QStringLiteral("--data"), data.path() }));
        EXPECT_NE(post(server.port(), createUser("ann")).find("<boolean>1</boolean>"), std::string::npos);
        // Each body is malformed in its own way: not XML, an unclosed tag, 2000 opening angle
        // brackets, and a call with no method name. Each must still get HTTP 200 carrying a fault
        // with code -32700, not an HTTP error.
        for (const std::string &garbage : { std::string("not xml"), std::string("<methodCall><methodName>x"),
                 std::string(2000, '<'), std::string("<methodCall><params/></methodCall>") }) {
            const std::string answer = post(server.port(), garbage);
            EXPECT_EQ(RawClient::statusOf(answer), 200) << garbage;
            EXPECT_NE(answer.find("<fault>"), std::string::npos) << garbage;
            EXPECT_NE(answer.find("-32700"), std::string::npos) << garbage;
        }
        // The help page is fetched with a plain GET on its own connection and must contain the
        // words "added back".
        RawClient help(server.port());
        help.send("GET /tarnwick/friends/ HTTP/1.1\r\nHost: t\r\n\r\n");
        const auto page = help.readResponse();
        ASSERT_TRUE(page);
        EXPECT_EQ(RawClient::statusOf(*page), 200);
        EXPECT_NE(page->find("added back"), std::string::npos);
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
    ServerProcess again;
    ASSERT_TRUE(again.start({ QStringLiteral("--data"), data.path() }));
    // The restarted server refuses the same name, which can only come from the account stored by
    // the first server.
    EXPECT_NE(post(again.port(), createUser("ann")).find("is taken"), std::string::npos);
    EXPECT_EQ(again.stop(SIGTERM), 0);
}

// Two servers with no state of their own share one PostgreSQL database: an account made on one
// signs in on the other, and what one is told the other answers.
TEST(FriendsProcess, TwoServersShareOneDatabase)
{
    // An empty name means no test database server is configured, and the test is then skipped
    // rather than failed.
    const QString database = freshPostgresDatabase();
    if (database.isEmpty())
        GTEST_SKIP() << "no test database server (TARNWICK_TEST_POSTGRES is set by scripts/test)";
    ServerProcess first;
    ServerProcess second;
    ASSERT_TRUE(first.start({ QStringLiteral("--database"), database })) << first.log().toStdString();
    ASSERT_TRUE(second.start({ QStringLiteral("--database"), database })) << second.log().toStdString();

    // call wraps a method name and raw param elements into a methodCall body; text wraps one
    // string as a param.
    const auto call = [](int port, const char *method, const std::string &params) {
        return post(port,
            std::string("<?xml version=\"1.0\"?><methodCall><methodName>") + method + "</methodName><params>" + params
                + "</params></methodCall>");
    };
    const auto text = [](const char *value) { return std::string("<param><value>") + value + "</value></param>"; };
    EXPECT_NE(post(first.port(), createUser("ann")).find("<boolean>1</boolean>"), std::string::npos);
    EXPECT_NE(post(second.port(), createUser("bob")).find("<boolean>1</boolean>"), std::string::npos);
    // This name differs from the first user's only in case and is refused by the other server, so
    // the taken-name check ignores case and goes through the shared database.
    EXPECT_NE(post(second.port(), createUser("ANN")).find("is taken"), std::string::npos);

    // Each adds the other, on different servers; ann's status set on the first shows on the second.
    const std::string bobFound = call(first.port(), "friends.search", text("ann") + text("password") + text("bob"));
    // The updateFriends calls below pass ids 2 and 1, taken to be the ids of the second and first
    // accounts in the fresh database.
    ASSERT_NE(bobFound.find("<name>id</name>"), std::string::npos) << bobFound;
    call(first.port(), "friends.updateFriends",
        text("ann") + text("password")
            + "<param><value><array><data><value><int>2</int></value></data></array></value></param>");
    call(second.port(), "friends.updateFriends",
        text("bob") + text("password")
            + "<param><value><array><data><value><int>1</int></value></data></array></value></param>");
    // Sets the first user's status to 2 through the first server, with a single space as the last
    // parameter.
    call(first.port(), "friends.updateStatus",
        text("ann") + text("password") + "<param><value><int>2</int></value></param>" + text(" "));
    // The second user asks the second server, so the status can only have arrived through the
    // shared database.
    const std::string seen = call(second.port(), "friends.allStatus", text("bob") + text("password"));
    EXPECT_NE(seen.find("<value><string>ann</string></value>"), std::string::npos) << seen;
    EXPECT_NE(seen.find("<name>status</name><value><int>2</int></value>"), std::string::npos) << seen;
    // A wrong password gets an answer containing "Wrong user name".
    EXPECT_NE(call(second.port(), "friends.allStatus", text("ann") + text("wrong")).find("Wrong user name"),
        std::string::npos);
    EXPECT_EQ(first.stop(SIGTERM), 0);
    EXPECT_EQ(second.stop(SIGTERM), 0);
}
