#include "RawClient.h"
#include "ServerProcess.h"

#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

std::string post(int port, const std::string &body)
{
    RawClient client(port);
    client.send("POST /tarnwick/xmlrpc.php HTTP/1.1\r\nHost: t\r\nContent-Type: text/xml\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body);
    const auto response = client.readResponse();
    return response ? *response : std::string();
}

std::string createUser(const char *name)
{
    return std::string("<?xml version=\"1.0\"?><methodCall><methodName>friends.createUser</methodName><params>")
        + "<param><value>" + name + "</value></param><param><value>pw</value></param>"
        + "<param><value>e@x</value></param></params></methodCall>";
}

} // namespace

// Python's standard xmlrpc.client, an implementation independent of ours, against every method.
TEST(FriendsProcess, PythonsXmlRpcClientGetsWhatTheTarnwickClientReads)
{
    QTemporaryDir data;
    ServerProcess server;
    ASSERT_TRUE(server.start({ QStringLiteral("--data"), data.path() })) << server.log().toStdString();
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(
        QStringLiteral(TW_PYTHON), { QStringLiteral(TW_FRIENDS_INTEROP_SCRIPT), QString::number(server.port()) });
    ASSERT_TRUE(python.waitForFinished(120000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAll().toStdString() << server.log().toStdString();
    EXPECT_FALSE(server.log().contains(QStringLiteral("pw-orvyn"))) << "passwords never reach the log";
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// Accounts live in the data folder; malformed calls are answered with faults; the help page is
// there.
TEST(FriendsProcess, KeepsAccountsAcrossRestartsAndAnswersGarbageWithFaults)
{
    QTemporaryDir data;
    {
        ServerProcess server;
        ASSERT_TRUE(server.start({ QStringLiteral("--data"), data.path() }));
        EXPECT_NE(post(server.port(), createUser("ann")).find("<boolean>1</boolean>"), std::string::npos);
        for (const std::string &garbage : { std::string("not xml"), std::string("<methodCall><methodName>x"),
                 std::string(2000, '<'), std::string("<methodCall><params/></methodCall>") }) {
            const std::string answer = post(server.port(), garbage);
            EXPECT_EQ(RawClient::statusOf(answer), 200) << garbage;
            EXPECT_NE(answer.find("<fault>"), std::string::npos) << garbage;
            EXPECT_NE(answer.find("-32700"), std::string::npos) << garbage;
        }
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
    EXPECT_NE(post(again.port(), createUser("ann")).find("is taken"), std::string::npos);
    EXPECT_EQ(again.stop(SIGTERM), 0);
}
