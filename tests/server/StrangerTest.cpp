// What a stranger with no account can make the real server spend, and see, over HTTP.

#include "server/friends/PasswordHasher.h"
#include "server/friends/SqliteFriendsStore.h"
#include "server/operator/SqliteOperatorStore.h"
#include "tests/server/RawClient.h"
#include "tests/server/ServerProcess.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::string postRequest(const std::string &path, const std::string &body, const std::string &extraHeaders = {})
{
    return "POST " + path + " HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"
        + extraHeaders + "\r\n" + body;
}

// The whole answer to one request on its own connection, or empty.
std::string roundTrip(int port, const std::string &request, std::chrono::milliseconds within = 30s)
{
    RawClient client(port);
    client.send(request);
    const auto response = client.readResponse(within);
    return response ? *response : std::string();
}

std::string text(const std::string &value)
{
    return "<param><value><string>" + value + "</string></value></param>";
}

std::string ints(int from, int to)
{
    std::string list = "<param><value><array><data>";
    for (int id = from; id <= to; ++id)
        list += "<value><int>" + std::to_string(id) + "</int></value>";
    return list + "</data></array></value></param>";
}

// The answer to one friends call; params are <param> elements.
std::string rpc(int port, const std::string &method, const std::string &params, std::chrono::milliseconds within = 30s)
{
    const std::string body = "<?xml version=\"1.0\"?><methodCall><methodName>" + method + "</methodName><params>"
        + params + "</params></methodCall>";
    return roundTrip(port, postRequest("/tarnwick/xmlrpc.php", body, "Content-Type: text/xml\r\n"), within);
}

} // namespace

// A form of many keys in falling order once cost time growing with the square of their number;
// only the collector's fields are read now, each within its bound.
TEST(Stranger, CrashFormsCostTheirLengthAndKeepOnlyTheCollectorsFields)
{
    QTemporaryDir data;
    {
        ServerProcess server;
        ASSERT_TRUE(server.start({ QStringLiteral("--data"), data.path() })) << server.log().toStdString();
        const double before = server.cpuSeconds();

        std::string manyKeys = "log=x";
        for (int i = 240'000; i > 0; --i)
            manyKeys += "&k" + std::to_string(i) + "=";
        const std::string refused = roundTrip(server.port(), postRequest("/crash/post.php", manyKeys));
        EXPECT_EQ(RawClient::statusOf(refused), 400) << refused;
        const double spent = server.cpuSeconds() - before;
        std::printf("server CPU for a 240,000-key form: %.2f s\n", spent);
        // Quadratic, it took 15 s of a release build; linear, well under a second even with
        // sanitizers.
        EXPECT_LT(spent, 4.0) << "seconds of server CPU";

        // The largest log the body limit lets through, with fields the collector never sends.
        const std::string log(5 * 1024 * 1024, 'a');
        const std::string kept = roundTrip(server.port(),
            postRequest("/crash/post.php",
                "version=" + std::string(1000, 'v') + "&log=" + log + "&evil=1&email=a%40b&email=second&desc=",
                "X-Tarnwick-Crash-Log: Tarnwick\r\n"));
        EXPECT_EQ(RawClient::statusOf(kept), 200) << kept;

        EXPECT_TRUE(server.log().contains(QStringLiteral("more than 32 fields"))) << server.log().toStdString();
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
    SqliteOperatorStore store(data.filePath(SqliteOperatorStore::fileName()));
    const auto reports = store.crashReports();
    ASSERT_EQ(reports.size(), 1);
    const QJsonObject report = QJsonDocument::fromJson(reports.first().json.toUtf8()).object();
    EXPECT_FALSE(report.contains(QStringLiteral("evil")));
    EXPECT_EQ(report.value(QStringLiteral("email")).toString(), QStringLiteral("a@b"));
    EXPECT_EQ(report.value(QStringLiteral("version")).toString().size(), 64);
    const QString keptLog = report.value(QStringLiteral("log")).toString();
    EXPECT_EQ(keptLog.size(), 4 * 1024 * 1024 + QStringLiteral("\n[cut by the server after 4194304 bytes]\n").size());
    EXPECT_TRUE(keptLog.endsWith(QStringLiteral("[cut by the server after 4194304 bytes]\n")));
}

// XML-RPC has no attributes, DTDs, comments or processing instructions; a body with any of them
// is answered with a fault before the XML parser, whose cost for them grows faster than their
// size, sees it.
TEST(Stranger, XmlRpcBodiesOutsideTheGrammarAreRefusedBeforeParsing)
{
    ServerProcess server;
    ASSERT_TRUE(server.start({})) << server.log().toStdString();
    const auto call = [&server](const std::string &body) {
        return roundTrip(server.port(), postRequest("/tarnwick/xmlrpc.php", body, "Content-Type: text/xml\r\n"));
    };
    const std::string manyAttributes = [] {
        std::string body = "<?xml version=\"1.0\"?><methodCall";
        for (int i = 0; i < 24'000; ++i)
            body += " a" + std::to_string(i) + "=\"\"";
        return body + "><methodName>friends.allStatus</methodName></methodCall>";
    }();
    const std::string entities = [] {
        std::string body = "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY e \"" + std::string(4000, 'x')
            + "\">]><methodCall><methodName>friends.search</methodName><params><param><value>";
        for (int i = 0; i < 20'000; ++i)
            body += "&e;";
        return body + "</value></param></params></methodCall>";
    }();
    const std::string cases[] = {
        manyAttributes,
        entities,
        "<methodCall><!-- hello --><methodName>friends.allStatus</methodName></methodCall>",
        "<methodCall><?pi x?><methodName>friends.allStatus</methodName></methodCall>",
        "<methodCall><methodName><![CDATA[friends.allStatus]]></methodName></methodCall>",
        "<methodCall><methodName xmlns=\"x\">friends.allStatus</methodName></methodCall>",
    };
    const double before = server.cpuSeconds();
    for (const std::string &body : cases) {
        const std::string answer = call(body);
        EXPECT_EQ(RawClient::statusOf(answer), 200) << body.substr(0, 80);
        EXPECT_NE(answer.find("<int>-32700</int>"), std::string::npos) << body.substr(0, 80) << answer;
    }
    const double spent = server.cpuSeconds() - before;
    std::printf("server CPU for the refused XML-RPC bodies: %.2f s\n", spent);
    EXPECT_LT(spent, 1.0) << "seconds of server CPU";

    // What the clients send still gets through: a declaration, spaces in tags, empty elements.
    const std::string plain = call(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodCall >"
        "<methodName>friends.allStatus</methodName><params><param><value>ann</value>"
        "</param><param><value><string>pw</string></value></param><param><value><i4>1</i4></value></param></params>"
        "</methodCall >");
    EXPECT_NE(plain.find("takes 2 parameters"), std::string::npos) << plain;
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// A player's characters go only to friends they added back: a stranger's search and a one-sided
// list of every id show nobody's characters.
TEST(Stranger, CharactersGoOnlyToMutualFriends)
{
    ServerProcess server;
    ASSERT_TRUE(server.start({})) << server.log().toStdString();
    const int port = server.port();
    for (const char *name : { "orvyn", "tilda", "mallory" })
        ASSERT_NE(rpc(port, "friends.createUser", text(name) + text(std::string("pw-") + name + "-long") + text(""))
                      .find("<boolean>1</boolean>"),
            std::string::npos);
    const std::string orvyn = text("orvyn") + text("pw-orvyn-long");
    const std::string tilda = text("tilda") + text("pw-tilda-long");
    const std::string mallory = text("mallory") + text("pw-mallory-long");
    rpc(port, "friends.updateCharacters",
        orvyn
            + "<param><value><array><data><value><struct><member><name>name</name><value>Orvyn</value></member>"
              "<member><name>server</name><value>Kaldun</value></member></struct></value></data></array></value>"
              "</param>");
    // Names past what the game allows would let one friend's characters fill an answer.
    EXPECT_NE(
        rpc(port, "friends.updateCharacters",
            orvyn + "<param><value><array><data><value><struct><member><name>name</name><value>" + std::string(13, 'O')
                + "</value></member><member><name>server</name><value>Kaldun</value></member></struct>"
                  "</value></data></array></value></param>")
            .find("A character name has at most 12 letters."),
        std::string::npos);
    rpc(port, "friends.updateFriends", orvyn + ints(2, 2));
    rpc(port, "friends.updateFriends", tilda + ints(1, 1));

    const std::string searched = rpc(port, "friends.search", mallory + text("orv"));
    EXPECT_NE(searched.find("<string>orvyn</string>"), std::string::npos) << searched;
    rpc(port, "friends.updateFriends", mallory + ints(1, 1000));
    const std::string listed = rpc(port, "friends.allStatus", mallory);
    EXPECT_NE(listed.find("<string>orvyn</string>"), std::string::npos) << listed;
    for (const std::string &answer : { searched, listed }) {
        EXPECT_EQ(answer.find("Kaldun"), std::string::npos) << answer;
        EXPECT_NE(answer.find("<name>children</name><value><array><data></data></array>"), std::string::npos);
    }
    // Tilda, whom orvyn added back, sees them.
    EXPECT_NE(rpc(port, "friends.allStatus", tilda).find("Orvyn on Kaldun"), std::string::npos);
    EXPECT_NE(rpc(port, "friends.search", tilda + text("orv")).find("Orvyn on Kaldun"), std::string::npos);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// Wrong passwords are limited per account and per address before they are hashed, and hashing
// has threads of its own: a player whose credential is remembered keeps being answered while
// strangers guess. Accounts made from one address are limited too, and new ones need a password of
// eight characters.
TEST(Stranger, GuessingIsLimitedBeforeHashingAndNeverStarvesRememberedPlayers)
{
    QTemporaryDir data;
    ServerProcess server;
    ASSERT_TRUE(server.start({ QStringLiteral("--data"), data.path() })) << server.log().toStdString();
    const int port = server.port();
    EXPECT_NE(rpc(port, "friends.createUser", text("shorty") + text("7 chars") + text("")).find("8 to 1024"),
        std::string::npos);
    ASSERT_NE(rpc(port, "friends.createUser", text("victim") + text("victim's password") + text(""))
                  .find("<boolean>1</boolean>"),
        std::string::npos);
    const std::string player = text("victim") + text("victim's password");
    ASSERT_NE(rpc(port, "friends.allStatus", player).find("<array>"), std::string::npos);

    std::atomic<bool> attacking { true };
    std::atomic<int> hashed { 0 }, limited { 0 }, other { 0 };
    std::vector<std::thread> attackers;
    for (int a = 0; a < 16; ++a) {
        attackers.emplace_back([&, a] {
            for (int i = 0; attacking.load(); ++i) {
                const std::string name = a % 2 ? "victim" : "stranger" + std::to_string(a * 1000 + i);
                const std::string answer
                    = rpc(port, "friends.allStatus", text(name) + text("guess" + std::to_string(i)));
                if (answer.find("Wrong user name or password.") != std::string::npos)
                    ++hashed;
                else if (answer.find("Too many sign-in attempts. Try again in ") != std::string::npos)
                    ++limited;
                else
                    ++other;
                std::this_thread::sleep_for(100ms);
            }
        });
    }
    int polls = 0, failedPolls = 0;
    auto slowest = std::chrono::steady_clock::duration::zero();
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        const auto asked = std::chrono::steady_clock::now();
        const std::string answer = rpc(port, "friends.allStatus", player, 10s);
        slowest = std::max(slowest, std::chrono::steady_clock::now() - asked);
        ++polls;
        if (answer.find("<fault>") != std::string::npos || RawClient::statusOf(answer) != 200)
            ++failedPolls;
        std::this_thread::sleep_for(100ms);
    }
    attacking.store(false);
    for (std::thread &attacker : attackers)
        attacker.join();
    const auto slowestMs = std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count();
    std::printf("guesses hashed %d, limited %d, other %d; %d polls, slowest %lld ms\n", hashed.load(), limited.load(),
        other.load(), polls, static_cast<long long>(slowestMs));
    EXPECT_EQ(failedPolls, 0);
    EXPECT_LT(slowestMs, 2000) << "a remembered player waits behind nobody's hashing";
    EXPECT_GT(limited.load(), 0);
    // 20 at once for the address and two a second after that, whatever the names.
    EXPECT_LE(hashed.load(), 20 + 2 * 4 + 2);

    // Ten accounts from one address at once, then one a minute.
    int made = 0;
    std::string refused;
    for (int i = 0; i < 12 && refused.empty(); ++i) {
        const std::string answer
            = rpc(port, "friends.createUser", text("new" + std::to_string(i)) + text("a fine password") + text(""));
        if (answer.find("<boolean>1</boolean>") != std::string::npos)
            ++made;
        else
            refused = answer;
    }
    EXPECT_EQ(made, 9) << "one of the ten went to victim";
    EXPECT_NE(refused.find("Too many new accounts from your address. Try again in "), std::string::npos) << refused;
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// Who was heard from lately is written in batches; a stop writes the batch in hand.
TEST(ServerStop, WritesWhenPlayersWereLastHeardFrom)
{
    QTemporaryDir data;
    qint64 lastCall = 0;
    {
        ServerProcess server;
        ASSERT_TRUE(server.start({ QStringLiteral("--data"), data.path() })) << server.log().toStdString();
        const std::string ann = text("ann") + text("ann's password");
        ASSERT_NE(
            rpc(server.port(), "friends.createUser", ann + text("")).find("<boolean>1</boolean>"), std::string::npos);
        rpc(server.port(), "friends.allStatus", ann);
        std::this_thread::sleep_for(1100ms);
        lastCall = QDateTime::currentSecsSinceEpoch();
        ASSERT_NE(rpc(server.port(), "friends.allStatus", ann).find("<array>"), std::string::npos);
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
    SqliteFriendsStore store(data.filePath(SqliteFriendsStore::fileName()));
    const auto account = store.account(QStringLiteral("ann"));
    ASSERT_TRUE(account);
    EXPECT_GE(account->lastSeen, lastCall);
}

// A database that takes the connection and never answers: a stop signal during start-up ends the
// server at once, and without one the connection gives up by itself within seconds.
TEST(ServerStop, StopsDuringAStartUpConnectThatHangs)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor silent(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    const std::string database = "postgresql://tw@127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/tw";
    for (const bool signalled : { true, false }) {
        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QStringLiteral(TARNWICK_SERVER_BINARY),
            { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--database"),
                QString::fromStdString(database) });
        ASSERT_TRUE(server.waitForStarted(5000));
        if (signalled) {
            // Once the server is in its connect, whatever the machine's load.
            silent.non_blocking(true);
            boost::asio::ip::tcp::socket held(io);
            boost::system::error_code pending = boost::asio::error::would_block;
            for (int i = 0; i < 200 && pending; ++i) {
                silent.accept(held, pending);
                if (pending)
                    std::this_thread::sleep_for(50ms);
            }
            ASSERT_FALSE(pending) << "the server never connected";
            std::this_thread::sleep_for(200ms);
            ::kill(pid_t(server.processId()), SIGTERM);
            EXPECT_TRUE(server.waitForFinished(2000)) << "the signal is heeded during start-up";
        } else {
            EXPECT_TRUE(server.waitForFinished(15000)) << "the connection gives up";
        }
        EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(server.exitCode(), 1);
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
        std::printf("%s", server.readAll().constData());
    }
}

// Names count as one after compatibility normalisation and case folding, also against accounts
// made when only case was folded; those accounts keep signing in.
TEST(FriendNames, LookAlikeSpellingsOfOneNameCannotBothBeTaken)
{
    QTemporaryDir data;
    {
        SqliteFriendsStore store(data.filePath(SqliteFriendsStore::fileName()));
        const PasswordHasher hasher(PasswordHasher::cheapestCost());
        ASSERT_TRUE(
            store.createAccount(QStringLiteral("Ｂｏｂ"), QString(), hasher.hash(QStringLiteral("bob's password")), 1));
    }
    {
        // As a store written before names were folded with NFKC held it.
        sqlite3 *database = nullptr;
        ASSERT_EQ(
            sqlite3_open(data.filePath(SqliteFriendsStore::fileName()).toUtf8().constData(), &database), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(database, "UPDATE accounts SET name_folded = 'ｂｏｂ'", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(database);
    }
    ServerProcess server;
    ASSERT_TRUE(server.start({ QStringLiteral("--data"), data.path() })) << server.log().toStdString();
    const int port = server.port();
    const auto create = [port](const std::string &name) {
        return rpc(port, "friends.createUser", text(name) + text("a long password") + text(""));
    };
    EXPECT_NE(create("bob").find("is taken"), std::string::npos) << "full-width letters";
    EXPECT_NE(create("fiona").find("<boolean>1</boolean>"), std::string::npos);
    EXPECT_NE(create("\xEF\xAC\x81ona").find("is taken"), std::string::npos) << "a ligature";
    EXPECT_NE(create("Zo\xC3\xAB").find("<boolean>1</boolean>"), std::string::npos);
    EXPECT_NE(create("zoe\xCC\x88").find("is taken"), std::string::npos) << "a decomposed accent";
    EXPECT_NE(
        rpc(port, "friends.allStatus", text("Ｂｏｂ") + text("bob's password")).find("<array>"), std::string::npos)
        << "the older account signs in as before";
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// One address holds at most its share of connections, and a connection that sends nothing is not
// kept long; a trusted proxy's connections are not counted, and the address it names is the one
// the server's limits and records use.
TEST(Stranger, OneAddressHoldsItsShareAndAProxyNamesTheClient)
{
    {
        ServerProcess server;
        ASSERT_TRUE(server.start({ QStringLiteral("--connections-per-address"), QStringLiteral("4") }))
            << server.log().toStdString();
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 0; i < 4; ++i)
            held.push_back(std::make_unique<RawClient>(server.port()));
        std::this_thread::sleep_for(200ms);
        RawClient fifth(server.port());
        EXPECT_TRUE(fifth.closedWithin(2s)) << "over the address's share";
        held.front()->send("GET /tarnwick/us.xml HTTP/1.1\r\nHost: t\r\n\r\n");
        const auto served = held.front()->readResponse(5s);
        ASSERT_TRUE(served);
        EXPECT_EQ(RawClient::statusOf(*served), 200) << "the connections within it are served";
        EXPECT_TRUE(server.log().contains(QStringLiteral("over the limit of 4"))) << server.log().toStdString();
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
    QTemporaryDir data;
    ServerProcess server;
    ASSERT_TRUE(server.start({ QStringLiteral("--data"), data.path(), QStringLiteral("--trusted-proxy"),
        QStringLiteral("127.0.0.1"), QStringLiteral("--connections-per-address"), QStringLiteral("4") }))
        << server.log().toStdString();
    std::vector<std::unique_ptr<RawClient>> proxied;
    for (int i = 0; i < 8; ++i)
        proxied.push_back(std::make_unique<RawClient>(server.port()));
    proxied.back()->send("GET /tarnwick/us.xml HTTP/1.1\r\nHost: t\r\n\r\n");
    const auto served = proxied.back()->readResponse(5s);
    ASSERT_TRUE(served) << "a trusted proxy's connections are not counted";
    EXPECT_EQ(RawClient::statusOf(*served), 200);
    proxied.clear();

    const auto crash = [&server](const std::string &headers) {
        return RawClient::statusOf(roundTrip(server.port(), postRequest("/crash/post.php", "log=x", headers)));
    };
    EXPECT_EQ(crash("X-Real-IP: 203.0.113.7\r\n"), 200);
    EXPECT_EQ(crash("X-Forwarded-For: 192.0.2.1, 198.51.100.9\r\n"), 200);
    EXPECT_EQ(crash("X-Real-IP: not an address\r\n"), 200);
    const QString log = server.log();
    EXPECT_TRUE(log.contains(QStringLiteral("from 203.0.113.7 "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("from 198.51.100.9 "))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("from 192.0.2.1 "))) << "earlier hops are the client's word";
    EXPECT_TRUE(log.contains(QStringLiteral("from 127.0.0.1 "))) << log.toStdString();

    // Account creation is limited per client, not per proxy.
    const auto create = [&server](const std::string &name, const std::string &client) {
        const std::string body = "<?xml version=\"1.0\"?><methodCall><methodName>friends.createUser</methodName>"
                                 "<params>"
            + text(name) + text("a long password") + text("") + "</params></methodCall>";
        return roundTrip(server.port(),
            postRequest("/tarnwick/xmlrpc.php", body, "Content-Type: text/xml\r\nX-Real-IP: " + client + "\r\n"));
    };
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(create("a" + std::to_string(i), "203.0.113.7").find("<boolean>1</boolean>"), std::string::npos);
    EXPECT_NE(create("a10", "203.0.113.7").find("Too many new accounts"), std::string::npos);
    EXPECT_NE(create("b0", "203.0.113.8").find("<boolean>1</boolean>"), std::string::npos);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

namespace {

// A self-signed certificate for the name, and its key, written to the paths; the key encrypted
// with the passphrase when one is given.
bool makeCertificate(
    const QString &name, const QString &certificate, const QString &key, const QString &passphrase = {})
{
    QProcess openssl;
    QStringList arguments { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
        QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
        QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
        QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate };
    arguments += passphrase.isEmpty()
        ? QStringList { QStringLiteral("-nodes") }
        : QStringList { QStringLiteral("-passout"), QStringLiteral("pass:") + passphrase };
    openssl.start(QStringLiteral("openssl"), arguments);
    return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

// The subject line of the certificate the server at the port shows.
QString servedSubject(int port)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral("openssl"),
        { QStringLiteral("s_client"), QStringLiteral("-connect"), QStringLiteral("127.0.0.1:%1").arg(port) });
    client.closeWriteChannel();
    client.waitForFinished(15000);
    for (const QString &line : QString::fromUtf8(client.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("subject=")))
            return line;
    }
    return QString();
}

} // namespace

// A renewed certificate is taken on SIGHUP without a stop; an encrypted key is refused at once
// instead of waiting for a passphrase on a terminal.
TEST(ServerTls, ReloadsTheCertificateOnHangUpAndNeverAsksForAPassphrase)
{
    QTemporaryDir dir;
    const QString certificate = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    ASSERT_TRUE(makeCertificate(QStringLiteral("first.example"), certificate, key));
    ServerProcess server;
    ASSERT_TRUE(server.start({ QStringLiteral("--tls-cert"), certificate, QStringLiteral("--tls-key"), key }))
        << server.log().toStdString();
    EXPECT_TRUE(servedSubject(server.port()).contains(QStringLiteral("first.example")));
    ASSERT_TRUE(makeCertificate(QStringLiteral("renewed.example"), certificate, key));
    server.sendSignal(SIGHUP);
    EXPECT_FALSE(server.waitForExit(500)) << "a hang-up is no stop for an https server";
    EXPECT_TRUE(servedSubject(server.port()).contains(QStringLiteral("renewed.example"))) << server.log().toStdString();
    EXPECT_TRUE(server.log().contains(QStringLiteral("certificate reloaded"))) << server.log().toStdString();
    EXPECT_EQ(server.stop(SIGTERM), 0);

    const QString lockedKey = dir.filePath(QStringLiteral("locked.pem"));
    ASSERT_TRUE(makeCertificate(QStringLiteral("locked.example"), certificate, lockedKey, QStringLiteral("secret")));
    QProcess locked;
    locked.setProcessChannelMode(QProcess::MergedChannels);
    locked.start(QStringLiteral(TARNWICK_SERVER_BINARY),
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--tls-cert"), certificate,
            QStringLiteral("--tls-key"), lockedKey });
    ASSERT_TRUE(locked.waitForFinished(10000)) << "no passphrase is waited for";
    EXPECT_EQ(locked.exitCode(), 1);
    EXPECT_TRUE(locked.readAll().contains("cannot use the private key"));
}
