/*
 * Drives the client's service methods against a scripted XML-RPC service run by
 * PythonFriendsService, checking what each method sends and how each answer or fault reaches the
 * caller. The fixture points the client at that service and routes alerts to a fake presenter.
 * call starts one method, checks that nothing was reported before it returned, then spins the
 * event loop for up to ten seconds until the first report. callMethod sends any method with
 * positional values through the same path, for round trips of every XML-RPC type and of character
 * encoding. Fault cases expect one alert and an invalid result, and a time-out must never let a
 * late answer through.
 */
#include "core/friends/FWXMLRPC.h"
#include "core/friends/FriendRecords.h"
#include "core/friends/FriendsService.h"
#include "tests/fakes/FakeAlertPresenter.h"
#include "tests/friends/ResultRecorder.h"
#include "tests/friendsapp/PythonFriendsService.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;
using namespace FriendRecords;

namespace {

// The script accepts kUser with kSecret and rejects kUser with kWrong, which the fault cases rely
// on.
const QString kUser = QStringLiteral("orvyn");
const QString kSecret = QStringLiteral("secret");
const QString kWrong = QStringLiteral("guess");

class FriendsServiceInterop : public testing::Test {
protected:
    void SetUp() override
    {
        // The service process is started along with the fixture, so SetUp only checks that it runs
        // and fails early with the script path.
        ASSERT_TRUE(m_python.running()) << "python3 " << TW_FRIENDS_SERVICE_SCRIPT << " did not start";
        m_client.setEndpoint(endpoint());
        m_client.setAlertPresenter(&m_alerts);
    }

    // The endpoint is the service's base URL plus the path FriendsService uses, so a test can
    // replace the path alone.
    QUrl endpoint() const { return QUrl(m_python.baseUrl() + FriendsService::endpointPath()); }

    // Runs one call and waits for its single report.
    QVariant call(const std::function<void(FriendsService &, QObject *, FriendsService::Handler)> &start)
    {
        ResultRecorder recorder;
        start(m_service, &recorder, [&recorder](const QVariant &result) { recorder.receive(result); });
        EXPECT_EQ(recorder.count(), 0) << "a call never reports before it returns";
        if (!QTest::qWaitFor([&] { return recorder.count() > 0; }, 10000)) {
            ADD_FAILURE() << "no report";
            return {};
        }
        return recorder.results().first();
    }

    // Parameters are named p0, p1 and so on, in value order. The names only fill FriendsRequest;
    // the order list decides the positional layout on the wire.
    QVariant callMethod(const QString &method, const QVariantList &values)
    {
        QVariantMap parameters;
        QStringList order;
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QString name = QStringLiteral("p%1").arg(i);
            parameters.insert(name, values.at(i));
            order.append(name);
        }
        return call([&](FriendsService &service, QObject *target, FriendsService::Handler handler) {
            service.send({ method, parameters, order }, target, std::move(handler));
        });
    }

    // Declaration order matters here. m_service holds the client's address and is destroyed first,
    // and the fake presenter outlives the client that points at it.
    FakeAlertPresenter m_alerts;
    PythonFriendsService m_python;
    FWXMLRPC m_client;
    FriendsService m_service { &m_client };
};

// Returns the first entry whose name matches, or an empty map, which callers treat as not found.
QVariantMap byName(const QVariantList &entries, const QString &name)
{
    for (const QVariant &entry : entries) {
        if (entry.toMap().value(kName) == name)
            return entry.toMap();
    }
    return {};
}

TEST_F(FriendsServiceInterop, AllStatusGivesFriendEntriesWithNumericStatusesAndNullCurrentCharacters)
{
    const QVariant result
        = call([](FriendsService &s, QObject *t, FriendsService::Handler h) { s.allStatus(kUser, kSecret, t, h); });
    // The result must be a list, and its four entries are looked up by name because their order is
    // not relied on.
    ASSERT_EQ(result.typeId(), QMetaType::QVariantList);
    const QVariantList friends = result.toList();
    ASSERT_EQ(friends.size(), 4);

    // Brannoc keeps its identifier as text and reads status 2 as an int. It has a current
    // character and two children, so its title joins the name and the character.
    const QVariantMap brannoc = byName(friends, QStringLiteral("Brannoc"));
    EXPECT_EQ(brannoc.value(kId), QVariant(QStringLiteral("42")));
    EXPECT_EQ(brannoc.value(kStatus), QVariant(2));
    EXPECT_EQ(brannoc.value(kCurrentChar), QVariant(QStringLiteral("Brannoc on Kaldun")));
    EXPECT_EQ(brannoc.value(kChildren).toList().size(), 2);
    EXPECT_EQ(friendItemTitle(brannoc), QStringLiteral("Brannoc as Brannoc on Kaldun"));

    // Texts become numbers by the atoi rule; null stays apart from any text.
    const struct {
        const char *name;
        int status;
        QString title;
    } expected[] = { { "Sefa", 1, QStringLiteral("Sefa") }, { "Tull", 0, QStringLiteral("Tull") },
        { "Idris", 2, QStringLiteral("Idris") } };
    // Each of the other three has a null current character, so hasCurrentCharacter is false. Their
    // titles are the bare name, even Idris's at status 2, and children is an empty list rather
    // than absent.
    for (const auto &e : expected) {
        const QVariantMap entry = byName(friends, QString::fromLatin1(e.name));
        ASSERT_FALSE(entry.isEmpty()) << e.name;
        EXPECT_EQ(entry.value(kStatus), QVariant(e.status)) << e.name;
        EXPECT_TRUE(entry.contains(kCurrentChar)) << e.name;
        EXPECT_FALSE(entry.value(kCurrentChar).isValid()) << e.name << " has a null currentChar";
        EXPECT_FALSE(hasCurrentCharacter(entry)) << e.name;
        EXPECT_EQ(friendItemTitle(entry), e.title) << e.name;
        EXPECT_EQ(entry.value(kChildren), QVariant(QVariantList())) << e.name;
    }
    // Conversions never raise alerts; only faults do.
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
}

TEST_F(FriendsServiceInterop, AnEmptyFriendsListIsAnEmptyListNotNil)
{
    const QVariant result = call([](FriendsService &s, QObject *t, FriendsService::Handler h) {
        s.allStatus(QStringLiteral("lonely"), kSecret, t, h);
    });
    // The result must be valid and equal to an empty list, so a nil answer fails both checks.
    EXPECT_TRUE(result.isValid());
    EXPECT_EQ(result, QVariant(QVariantList()));
}

TEST_F(FriendsServiceInterop, SearchKeepsIdentifiersAsTextAndReadsTheStatus)
{
    const QVariant result = call([](FriendsService &s, QObject *t, FriendsService::Handler h) {
        s.search(kUser, kSecret, QStringLiteral("Bran"), t, h);
    });
    ASSERT_EQ(result.toList().size(), 1);
    const QVariantMap found = result.toList().first().toMap();
    // The leading zero survives, showing that search results keep identifiers as text while the
    // status becomes an int.
    EXPECT_EQ(found.value(kId), QVariant(QStringLiteral("042")));
    EXPECT_EQ(found.value(kStatus), QVariant(2));
}

TEST_F(FriendsServiceInterop, UpdateStatusSendsAnIntegerAndASingleSpace)
{
    const QVariant result = call(
        [](FriendsService &s, QObject *t, FriendsService::Handler h) { s.updateStatus(kUser, kSecret, 2, t, h); });
    // The answer reports the status value, its XML-RPC type name and the currentChar text
    // received, so the wire types are checked and not just the values.
    EXPECT_EQ(result.toMap(),
        (QVariantMap { { QStringLiteral("status"), 2 }, { QStringLiteral("statusType"), QStringLiteral("int") },
            { kCurrentChar, QStringLiteral(" ") } }));
}

TEST_F(FriendsServiceInterop, UpdateFriendsSendsEveryIdentifierAsAnInteger)
{
    const QVariantList friends { friendEntry(QStringLiteral("42"), QStringLiteral("Brannoc"), 2, QVariant()),
        friendEntry(QStringLiteral("042"), QStringLiteral("Brannoc"), 0, QVariant()),
        friendEntry(QStringLiteral(" -7x"), QStringLiteral("Odd"), 1, QStringLiteral("x")),
        friendEntry(QStringLiteral("none"), QStringLiteral("None"), 0, QVariant()) };
    const QVariant result = call([&](FriendsService &s, QObject *t, FriendsService::Handler h) {
        s.updateFriends(kUser, kSecret, friends, t, h);
    });
    const QVariantMap received = result.toMap();
    // The identifiers go through the atoi rule: "042" gives 42, " -7x" gives -7 and "none" gives
    // 0. The types list shows that each arrived as an XML-RPC int, not as a string.
    EXPECT_EQ(received.value(QStringLiteral("friends")), QVariant(QVariantList { 42, 42, -7, 0 }));
    EXPECT_EQ(received.value(QStringLiteral("types")),
        QVariant(QVariantList {
            QStringLiteral("int"), QStringLiteral("int"), QStringLiteral("int"), QStringLiteral("int") }));

    // An empty friends list must still arrive as an empty list.
    const QVariant empty = call(
        [](FriendsService &s, QObject *t, FriendsService::Handler h) { s.updateFriends(kUser, kSecret, {}, t, h); });
    EXPECT_EQ(empty.toMap().value(QStringLiteral("friends")), QVariant(QVariantList()));
}

TEST_F(FriendsServiceInterop, CharactersComeBackAndGoOutWithTheirExtraMembers)
{
    const QVariant received
        = call([](FriendsService &s, QObject *t, FriendsService::Handler h) { s.getCharacters(kUser, kSecret, t, h); });
    QVariantList characters = received.toList();
    ASSERT_EQ(characters.size(), 2);
    const QVariantMap orvyn = characters.first().toMap();
    EXPECT_EQ(characterTitle(orvyn), QStringLiteral("Orvyn on Kaldun"));
    // Members beyond name and server, such as level, are kept in the record as received.
    EXPECT_EQ(orvyn.value(QStringLiteral("level")), QVariant(70));

    // The added name holds XML markup characters, so the echo checks that they are escaped on the
    // way out and come back intact.
    characters.append(characterRecord(QStringLiteral("Tess <&>"), QStringLiteral("Kaldun")));
    const QVariant echoed = call([&](FriendsService &s, QObject *t, FriendsService::Handler h) {
        s.updateCharacters(kUser, kSecret, characters, t, h);
    });
    EXPECT_EQ(echoed, QVariant(characters));

    const QVariant current = call([&](FriendsService &s, QObject *t, FriendsService::Handler h) {
        s.setCurrentCharacter(kUser, kSecret, characterTitle(orvyn), t, h);
    });
    EXPECT_EQ(current, QVariant(QStringLiteral("Orvyn on Kaldun")));
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
}

TEST_F(FriendsServiceInterop, CreateUserSucceedsWithAnyValue)
{
    const QVariant result = call([](FriendsService &s, QObject *t, FriendsService::Handler h) {
        s.createUser(QStringLiteral("newbie"), kSecret, QStringLiteral("newbie@example.org"), t, h);
    });
    EXPECT_TRUE(result.isValid());
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
}

// name labels the case, start begins the failing call, and faultText is the message the alert must
// show verbatim.
struct FaultCase {
    const char *name;
    std::function<void(FriendsService &, QObject *, FriendsService::Handler)> start;
    QString faultText;
};

// gtest prints parameters through this function, so a failing case shows its name instead of a
// byte dump of a struct that holds a std::function.
void PrintTo(const FaultCase &c, std::ostream *out)
{
    *out << c.name;
}

class ServiceFault : public FriendsServiceInterop, public testing::WithParamInterface<FaultCase> { };

TEST_P(ServiceFault, ShowsOneAlertWithTheTextVerbatimThenNil)
{
    // With this short time-out, the later wait runs past it, so a time-out firing after the fault
    // would show up as a second alert or report.
    m_client.setTimeout(400ms);
    const QVariant result = call(GetParam().start);
    EXPECT_FALSE(result.isValid());
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    // The alert has a fixed title, the fault text unchanged, and a single OK button.
    EXPECT_EQ(m_alerts.alerts().first().title, QStringLiteral("Tarnwick Error"));
    EXPECT_EQ(m_alerts.alerts().first().message, GetParam().faultText);
    EXPECT_EQ(m_alerts.alerts().first().buttons, QStringList { QStringLiteral("OK") });
    QTest::qWait(700); // past the time-out: nothing more
    EXPECT_EQ(m_alerts.alerts().size(), 1);
}

const QString kWrongCredentials = QStringLiteral("Wrong user name or password.");

// Each method is tried with wrong credentials. Two more faults carry text composed by the service:
// a search whose fault text holds format placeholders that must appear unexpanded, and a
// createUser for a name that already exists.
INSTANTIATE_TEST_SUITE_P(EveryMethod, ServiceFault,
    testing::Values(
        FaultCase { "allStatus",
            [](FriendsService &s, QObject *t, FriendsService::Handler h) { s.allStatus(kUser, kWrong, t, h); },
            kWrongCredentials },
        FaultCase { "updateStatus",
            [](FriendsService &s, QObject *t, FriendsService::Handler h) { s.updateStatus(kUser, kWrong, 1, t, h); },
            kWrongCredentials },
        FaultCase { "getCharacters",
            [](FriendsService &s, QObject *t, FriendsService::Handler h) { s.getCharacters(kUser, kWrong, t, h); },
            kWrongCredentials },
        FaultCase { "search",
            [](FriendsService &s, QObject *t, FriendsService::Handler h) {
                s.search(kUser, kWrong, QStringLiteral("Bran"), t, h);
            },
            kWrongCredentials },
        FaultCase { "searchPercentText",
            [](FriendsService &s, QObject *t, FriendsService::Handler h) {
                s.search(kUser, kSecret, QStringLiteral("percent"), t, h);
            },
            QStringLiteral("No match for %@ or %s%n, 100%d sure") },
        FaultCase { "updateFriends",
            [](FriendsService &s, QObject *t, FriendsService::Handler h) { s.updateFriends(kUser, kWrong, {}, t, h); },
            kWrongCredentials },
        FaultCase { "createUserTaken",
            [](FriendsService &s, QObject *t, FriendsService::Handler h) {
                s.createUser(kUser, kSecret, QStringLiteral("o@example.org"), t, h);
            },
            QStringLiteral("The user name orvyn is already taken.") },
        FaultCase { "updateCharacters",
            [](FriendsService &s, QObject *t, FriendsService::Handler h) {
                s.updateCharacters(kUser, kWrong, {}, t, h);
            },
            kWrongCredentials },
        FaultCase { "setCurrentCharacter",
            [](FriendsService &s, QObject *t, FriendsService::Handler h) {
                s.setCurrentCharacter(kUser, kWrong, QStringLiteral("Orvyn on Kaldun"), t, h);
            },
            kWrongCredentials }),
    [](const testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

TEST_F(FriendsServiceInterop, ASlowAnswerGivesNilAfterTheTimeOutAndIsNeverDelivered)
{
    // The script delays its answer to a "slow" search. With a time-out shorter than that delay,
    // the handler receives one invalid result, and the answer that arrives later is dropped.
    m_client.setTimeout(150ms);
    ResultRecorder recorder;
    m_service.search(kUser, kSecret, QStringLiteral("slow"), &recorder,
        [&recorder](const QVariant &result) { recorder.receive(result); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.count() == 1; }, 5000));
    EXPECT_FALSE(recorder.results().first().isValid());
    QTest::qWait(800); // the service answers after 500 ms
    EXPECT_EQ(recorder.count(), 1);
    // A time-out is not a fault, so unlike the fault cases no alert is shown.
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
}

TEST_F(FriendsServiceInterop, EveryTypeSurvivesTheRoundTripThroughPython)
{
    // The values cover a string with markup, quotes, a CDATA end and a character outside the Basic
    // Multilingual Plane, plus both int limits, both booleans and two exactly representable
    // doubles. They also include nil, bytes containing zero, a UTC date-time, an empty list, and a
    // struct with nested, empty and nil members. The int minimum is written as an expression
    // because 2147483648 does not fit in int.
    const QVariantList values { QStringLiteral("Ær\u00f8 <&> \"' ]]> \u65e5\u672c \U0001F600"), 0, -2147483647 - 1,
        2147483647, true, false, 2.5, -0.125, QVariant(), QByteArray("\x00\x01\xfe\xff<&>", 7),
        QDateTime(QDate(2026, 12, 12), QTime(8, 9, 10), Qt::UTC), QVariantList {},
        QVariantMap { { QStringLiteral("nested"), QVariantList { QVariantMap { { QStringLiteral("x"), 1 } } } },
            { QStringLiteral("empty"), QVariantMap {} }, { QStringLiteral("null"), QVariant() } } };
    const QVariant echoed = callMethod(QStringLiteral("test.echo"), values);
    ASSERT_EQ(echoed.typeId(), QMetaType::QVariantList);
    const QVariantList back = echoed.toList();
    ASSERT_EQ(back.size(), values.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        EXPECT_EQ(back.at(i), values.at(i)) << "value " << i << ": " << back.at(i).toString().toStdString();
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
}

TEST_F(FriendsServiceInterop, PythonReadsEveryCharacterWeSend)
{
    const QString text = QStringLiteral("a\r\nb\tc \u00e9 \u20ac \U0001F600 &amp; <x/> \u0085\u2028");
    const QVariant result = callMethod(QStringLiteral("test.codePoints"), { text });
    QVariantList expected;
    // The expected list holds the text's UCS-4 code points. A surrogate pair must therefore arrive
    // as one code point, and every kind of line break must arrive unchanged.
    for (char32_t c : text.toUcs4())
        expected.append(int(c));
    EXPECT_EQ(result, QVariant(expected));
}

TEST_F(FriendsServiceInterop, AWrongPathIsAFaultNotAResult)
{
    QUrl elsewhere = endpoint();
    // The service does not serve this path, so the HTTP error is reported as a fault: one alert
    // carrying the status code, and an invalid result.
    elsewhere.setPath(QStringLiteral("/RPC2"));
    m_client.setEndpoint(elsewhere);
    const QVariant result
        = call([](FriendsService &s, QObject *t, FriendsService::Handler h) { s.allStatus(kUser, kSecret, t, h); });
    EXPECT_FALSE(result.isValid());
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_TRUE(m_alerts.alerts().first().message.contains(QStringLiteral("404")))
        << m_alerts.alerts().first().message.toStdString();
}

} // namespace
