/*
 * Runs the client's own XML-RPC stack against a reference server, started as a separate process
 * for each test with its data in a fresh temporary directory. SetUp starts the server, points the
 * client at its port plus the service path, and routes alerts to a fake presenter. TearDown stops
 * the server with SIGTERM and expects exit code 0. The call helper starts one service method, then
 * spins the event loop until the recorder holds a report, and returns the first result, or an
 * invalid value after 30 seconds. The single scenario walks two accounts through creation, search,
 * friend lists, characters and status, checking what each account sees of the other.
 */
#include "core/friends/FWXMLRPC.h"
#include "core/friends/FriendRecords.h"
#include "core/friends/FriendsService.h"
#include "tests/fakes/FakeAlertPresenter.h"
#include "tests/friends/ResultRecorder.h"
#include "tests/server/ServerProcess.h"

#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

using namespace FriendRecords;

namespace {

// Our own client (the one the tray application uses) against the reference server.
class FriendsAgainstServer : public testing::Test {
protected:
    void SetUp() override
    {
        // The server log is streamed on failure, so a server that does not start shows why.
        ASSERT_TRUE(m_server.start({ QStringLiteral("--data"), m_data.path() })) << m_server.log().toStdString();
        m_client.setEndpoint(
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()) + FriendsService::endpointPath()));
        m_client.setAlertPresenter(&m_alerts);
    }

    void TearDown() override { EXPECT_EQ(m_server.stop(SIGTERM), 0); }

    // The recorder is both the target object and the handler's sink. Only the first report is
    // returned, and any later report is ignored here.
    QVariant call(const std::function<void(FriendsService &, QObject *, FriendsService::Handler)> &start)
    {
        ResultRecorder recorder;
        start(m_service, &recorder, [&recorder](const QVariant &result) { recorder.receive(result); });
        if (!QTest::qWaitFor([&] { return recorder.count() > 0; }, 30000)) {
            ADD_FAILURE() << "no report";
            return {};
        }
        return recorder.results().first();
    }

    // Members are built in declaration order and destroyed in reverse. m_service takes the
    // client's address, so it is built after m_client and destroyed before it. The temporary
    // directory outlives the server that writes into it.
    QTemporaryDir m_data;
    ServerProcess m_server;
    FakeAlertPresenter m_alerts;
    FWXMLRPC m_client;
    FriendsService m_service { &m_client };
};

} // namespace

// Two players create accounts, find and add each other, and see each other play.
TEST_F(FriendsAgainstServer, TwoPlayersCreateAccountsAndSeeEachOther)
{
    const QString ann = QStringLiteral("ann"), annPw = QStringLiteral("pw-ann-secret");
    const QString bob = QStringLiteral("bob"), bobPw = QStringLiteral("pw-bob-secret");
    // A valid result stands for success; the content of the createUser answer is not checked.
    EXPECT_TRUE(call([&](FriendsService &s, QObject *t, auto h) {
        s.createUser(ann, annPw, QStringLiteral("a@x"), t, h);
    }).isValid());
    EXPECT_TRUE(
        call([&](FriendsService &s, QObject *t, auto h) { s.createUser(bob, bobPw, QString(), t, h); }).isValid());

    // A taken name is a fault: one alert with the service's text, then nil.
    EXPECT_FALSE(call([&](FriendsService &s, QObject *t, auto h) {
        // This name differs from ann only in letter case, so the server treats account names
        // case-insensitively.
        s.createUser(QStringLiteral("ANN"), annPw, QString(), t, h);
    }).isValid());
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_EQ(m_alerts.alerts().first().message, QStringLiteral("The user name ANN is taken."));

    // Searches ignore case as well, and each finds exactly the other account. The found entries go
    // unchanged into updateFriends, whose request turns their text identifiers into ints.
    const QVariantList foundBob = call([&](FriendsService &s, QObject *t, auto h) {
        s.search(ann, annPw, QStringLiteral("BOB"), t, h);
    }).toList();
    ASSERT_EQ(foundBob.size(), 1);
    const QVariantList foundAnn = call([&](FriendsService &s, QObject *t, auto h) {
        s.search(bob, bobPw, QStringLiteral("AnN"), t, h);
    }).toList();
    ASSERT_EQ(foundAnn.size(), 1);
    call([&](FriendsService &s, QObject *t, auto h) { s.updateFriends(ann, annPw, foundBob, t, h); });
    call([&](FriendsService &s, QObject *t, auto h) { s.updateFriends(bob, bobPw, foundAnn, t, h); });

    // A character record carries a name and a server member, and getCharacters must return this
    // list exactly as it was stored.
    const QVariantList characters { QVariantMap {
        { kName, QStringLiteral("Orvyn") }, { QStringLiteral("server"), QStringLiteral("Kaldun") } } };
    call([&](FriendsService &s, QObject *t, auto h) { s.updateCharacters(bob, bobPw, characters, t, h); });
    EXPECT_EQ(
        call([&](FriendsService &s, QObject *t, auto h) { s.getCharacters(bob, bobPw, t, h); }).toList(), characters);
    // The status is set before the current character, so ann's next allStatus sees both.
    call([&](FriendsService &s, QObject *t, auto h) { s.updateStatus(bob, bobPw, 2, t, h); });
    call([&](FriendsService &s, QObject *t, auto h) {
        s.setCurrentCharacter(bob, bobPw, QStringLiteral("Orvyn on Kaldun"), t, h);
    });

    // In ann's view of bob, the identifier matches the search result and the status is the int 2.
    // The current character is present as text, and children holds one entry named after that
    // character.
    const QVariantList annsFriends
        = call([&](FriendsService &s, QObject *t, auto h) { s.allStatus(ann, annPw, t, h); }).toList();
    ASSERT_EQ(annsFriends.size(), 1);
    const QVariantMap seen = annsFriends.first().toMap();
    EXPECT_EQ(seen.value(kId), foundBob.first().toMap().value(kId));
    EXPECT_EQ(seen.value(kName), bob);
    EXPECT_EQ(seen.value(kStatus), 2);
    EXPECT_EQ(seen.value(kCurrentChar), QStringLiteral("Orvyn on Kaldun"));
    EXPECT_EQ(seen.value(kChildren).toList(),
        (QVariantList { QVariantMap { { kName, QStringLiteral("Orvyn on Kaldun") } } }));

    // Bob has not set a current character: nil, told apart from any text.
    const QVariantMap annSeen
        = call([&](FriendsService &s, QObject *t, auto h) { s.allStatus(bob, bobPw, t, h); }).toList().value(0).toMap();
    // The key is present but holds an invalid value, so a null from the server stays apart from an
    // absent member.
    EXPECT_TRUE(annSeen.contains(kCurrentChar));
    EXPECT_FALSE(annSeen.value(kCurrentChar).isValid());
    // The only alert in the whole scenario is the one raised by the taken name.
    EXPECT_EQ(m_alerts.alerts().size(), 1);
}
