/*
 * Tests answers kept ready for the friends.allStatus poll. The parameterised fixture runs two
 * FriendsMethods over one database, SQLite or PostgreSQL, with a clock the test sets, and builds
 * three accounts where ann and bob list each other and bob has a long character list. Each test
 * polls as ann on the first server, makes changes through the second, and checks that the kept or
 * at-once reply equals an answer built afresh. A last test fills a ReadyAnswers with many answers
 * to check its byte budget.
 */
#include "server/friends/ReadyAnswers.h"
#include "protocol/XmlRpcDecoder.h"
#include "protocol/XmlRpcEncoder.h"
#include "server/friends/FriendsMethods.h"
#include "server/friends/PostgresFriendsStore.h"
#include "server/friends/SqliteFriendsStore.h"
#include "tests/server/Gunzip.h"
#include "tests/server/TestDatabase.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Two servers over one database, as a deployment runs them: each has its own store connection and
// its own answers kept ready.
using StoreOpener = std::function<std::function<std::shared_ptr<FriendsStore>()>(const QString &folder)>;

const QString annPassword = QStringLiteral("ann's secret");
const QString bobPassword = QStringLiteral("bob's secret");
const QString cyPassword = QStringLiteral("cy's secret!");

class ReadyAllStatus : public testing::TestWithParam<StoreOpener> {
protected:
    // Accounts are made on the first server, bob's list and characters written through the second
    // and ann's list through the first, so ann's poll shows bob from the start.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        const auto open = GetParam()(m_folder.path());
        if (!open)
            GTEST_SKIP() << "no test database server (TARNWICK_TEST_POSTGRES is set by scripts/test)";
        // The two calls to open give separate stores over the same database or file.
        m_first = makeServer(open());
        m_second = makeServer(open());
        for (const auto &[name, password] :
            { std::pair { "ann", annPassword }, std::pair { "bob", bobPassword }, std::pair { "cy", cyPassword } })
            ASSERT_FALSE(
                on(*m_first, "friends.createUser", { QString::fromLatin1(name), password, QString() }).isFault);
        m_ann = idOf("ann");
        m_bob = idOf("bob");
        m_cy = idOf("cy");
        ASSERT_FALSE(
            on(*m_second, "friends.updateFriends", { QStringLiteral("bob"), bobPassword, QVariantList { m_ann } })
                .isFault);
        // A long characters list, so the answer is worth gzipping.
        QVariantList characters;
        for (int i = 0; i < 40; ++i)
            characters.append(QVariantMap { { QStringLiteral("name"), QStringLiteral("Vey") },
                { QStringLiteral("server"), QStringLiteral("Realm %1").arg(i) } });
        ASSERT_FALSE(
            on(*m_second, "friends.updateCharacters", { QStringLiteral("bob"), bobPassword, characters }).isFault);
        ASSERT_FALSE(
            on(*m_first, "friends.updateFriends", { QStringLiteral("ann"), annPassword, QVariantList { m_bob } })
                .isFault);
    }

    std::unique_ptr<FriendsMethods> makeServer(std::shared_ptr<FriendsStore> store)
    {
        FriendsMethods::Settings settings;
        // The cheapest hashing cost keeps account creation and each password check quick.
        settings.hashingCost = PasswordHasher::cheapestCost();
        // Both servers read m_now, so a test moves their time together by changing it.
        settings.clock = [this] { return m_now; };
        return std::make_unique<FriendsMethods>(std::move(store), settings);
    }

    static FriendsMethods::Outcome on(FriendsMethods &server, const char *method, const QVariantList &params)
    {
        FriendsMethods::Outcome outcome = server.call(QString::fromLatin1(method), params);
        // The outcome is returned even on a fault, after the failure is recorded.
        EXPECT_FALSE(outcome.isFault) << method << ": " << outcome.faultString.toStdString();
        return outcome;
    }

    // Found by a search of another player (a search leaves out whoever searches).
    qint64 idOf(const char *name)
    {
        // Search leaves out the searcher, so every account but cy is searched for by cy, and cy by
        // ann.
        const bool byCy = qstrcmp(name, "cy") != 0;
        const QVariantList found = on(*m_first, "friends.search",
            { byCy ? QStringLiteral("cy") : QStringLiteral("ann"), byCy ? cyPassword : annPassword,
                QString::fromLatin1(name) })
                                       .result.toList();
        for (const QVariant &user : found) {
            if (user.toMap().value(QStringLiteral("name")).toString() == QLatin1String(name))
                return user.toMap().value(QStringLiteral("id")).toLongLong();
        }
        // 0 is returned so the test carries on with the failure recorded.
        ADD_FAILURE() << "no account " << name;
        return 0;
    }

    static QByteArray annsCall()
    {
        QByteArray request;
        // Raw XML-RPC request bytes, so the same call can go to reply, answer and replyAtOnce.
        XmlRpcEncoder::encodeRequest(
            QStringLiteral("friends.allStatus"), { QStringLiteral("ann"), annPassword }, &request, nullptr);
        return request;
    }

    // Ann's poll on the first server, as a client taking gzip gets it.
    FriendsMethods::Reply annsPoll() { return m_first->reply(annsCall(), QString(), true); }

    static QByteArray documentOf(const FriendsMethods::Reply &reply)
    {
        // A gzipped reply is unzipped first, so documents compare whatever their encoding.
        const std::string bytes = reply.gzipped ? gunzipped(*reply.body) : *reply.body;
        return QByteArray::fromStdString(bytes);
    }

    // Ann's poll from the kept answers must read exactly as one made afresh at the same moment.
    void expectAnnsPollIsRight(const char *after)
    {
        SCOPED_TRACE(after);
        // answer builds the document afresh from the store, while annsPoll may send the kept one.
        EXPECT_EQ(documentOf(annsPoll()), m_first->answer(annsCall()));
    }

    QVariantMap annsBob()
    {
        // Returns bob's entry from ann's poll, or an empty map when bob is not in it.
        const QVariantList friends = XmlRpcDecoder::decodeResponse(documentOf(annsPoll())).result.toList();
        for (const QVariant &entry : friends) {
            if (entry.toMap().value(QStringLiteral("name")).toString() == QLatin1String("bob"))
                return entry.toMap();
        }
        return {};
    }

    QTemporaryDir m_folder;
    // Seconds on the servers' clock, moved only by the tests.
    qint64 m_now = 1'800'000'000;
    std::unique_ptr<FriendsMethods> m_first;
    std::unique_ptr<FriendsMethods> m_second;
    qint64 m_ann = 0;
    qint64 m_bob = 0;
    qint64 m_cy = 0;
};

} // namespace

// The kept answer is sent while nothing changed, and every change made through the other server,
// or the passing of time, shows at Ann's next poll on the first.
TEST_P(ReadyAllStatus, AKeptAnswerIsSentUntilAnythingItShowsChangesOnAnyServer)
{
    const FriendsMethods::Reply first = annsPoll();
    ASSERT_TRUE(first.gzipped);
    // body is a shared pointer, so equality means the same kept string was sent again, not just
    // equal text.
    EXPECT_EQ(annsPoll().body, first.body) << "nothing changed: the same bytes";
    expectAnnsPollIsRight("the first poll");

    const QString bob = QStringLiteral("bob");
    const struct {
        const char *what;
        std::function<void()> change;
    } changes[] = {
        { "Bob's status",
            [&] {
                on(*m_second, "friends.updateStatus", { bob, bobPassword, 1, QString() });
            } },
        { "Bob's current character",
            [&] {
                on(*m_second, "friends.setCurrentCharacter", { bob, bobPassword, QStringLiteral("Vey on Realm 1") });
            } },
        { "Bob's characters",
            [&] {
                QVariantList characters;
                for (int i = 0; i < 40; ++i)
                    characters.append(QVariantMap { { QStringLiteral("name"), QStringLiteral("Kel") },
                        { QStringLiteral("server"), QStringLiteral("Realm %1").arg(i) } });
                on(*m_second, "friends.updateCharacters", { bob, bobPassword, characters });
            } },
        { "Bob no longer lists Ann",
            [&] {
                on(*m_second, "friends.updateFriends", { bob, bobPassword, QVariantList() });
            } },
        { "Bob lists Ann again",
            [&] {
                on(*m_second, "friends.updateFriends", { bob, bobPassword, QVariantList { m_ann } });
            } },
        { "Ann lists Cy too",
            [&] {
                on(*m_second, "friends.updateFriends",
                    { QStringLiteral("ann"), annPassword, QVariantList { m_bob, m_cy } });
            } },
    };
    // Each change goes through the second server, so the first can learn of it only through the
    // shared database.
    for (const auto &step : changes) {
        // before keeps its body alive, so a rebuilt answer cannot land in that storage and compare
        // equal by chance.
        const FriendsMethods::Reply before = annsPoll();
        step.change();
        EXPECT_NE(annsPoll().body, before.body) << step.what;
        expectAnnsPollIsRight(step.what);
    }
    EXPECT_EQ(annsBob().value(QStringLiteral("status")).toInt(), 1);

    // Bob stops polling: three poll intervals later he shows as not signed in.
    m_now += 3 * 60;
    expectAnnsPollIsRight("Bob not heard from for three polls");
    EXPECT_EQ(annsBob().value(QStringLiteral("status")).toInt(), 0);

    // He comes back on the second server: the first sees it once that server has written when
    // its players were last heard from (every few seconds).
    on(*m_second, "friends.getCharacters", { bob, bobPassword });
    m_now += 6;
    on(*m_second, "friends.getCharacters", { bob, bobPassword });
    expectAnnsPollIsRight("Bob back");
    EXPECT_EQ(annsBob().value(QStringLiteral("status")).toInt(), 1);
}

// What is answered at once, on a server's I/O thread, is the kept answer while it is right, and
// otherwise nothing: never a stale answer, a fault or a password check.
TEST_P(ReadyAllStatus, AnAnswerAtOnceIsTheRightKeptOneOrNone)
{
    // replyAtOnce gives a reply only from a kept answer that is still right; an empty result sends
    // the call the full way.
    const auto atOnce = [this] { return m_first->replyAtOnce(annsCall(), true); };
    EXPECT_FALSE(atOnce()) << "nothing kept before the first poll";
    const FriendsMethods::Reply kept = annsPoll();
    // The suite name begins with its instantiation prefix, Sqlite or Postgres.
    if (QByteArray(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()).startsWith("Sqlite")) {
        ASSERT_TRUE(atOnce());
        EXPECT_EQ(atOnce()->body, kept.body);
    } else {
        EXPECT_FALSE(atOnce()) << "a database over the network is never read on an I/O thread";
        return;
    }

    QByteArray wrongPassword, search, padded;
    XmlRpcEncoder::encodeRequest(QStringLiteral("friends.allStatus"),
        { QStringLiteral("ann"), QStringLiteral("not ann's secret") }, &wrongPassword, nullptr);
    // Ann's own call, with room to spare: larger than any poll, so left to the full way.
    padded = annsCall().replace("<methodCall>", "<methodCall>" + QByteArray(8192, ' '));
    XmlRpcEncoder::encodeRequest(QStringLiteral("friends.search"),
        { QStringLiteral("ann"), annPassword, QStringLiteral("bob") }, &search, nullptr);
    const struct {
        const char *what;
        QByteArray call;
        bool takesGzip;
    } notAtOnce[] = {
        { "a client not taking gzip", annsCall(), false },
        { "a wrong password", wrongPassword, true },
        { "another method", search, true },
        { "a malformed call", QByteArrayLiteral("<methodCall><methodName>friends.allStatus"), true },
        { "a call larger than a poll", padded, true },
    };
    // None of these may be answered at once, though ann's answer is kept.
    for (const auto &call : notAtOnce)
        EXPECT_FALSE(m_first->replyAtOnce(call.call, call.takesGzip)) << call.what;

    on(*m_second, "friends.updateStatus", { QStringLiteral("bob"), bobPassword, 1, QString() });
    EXPECT_FALSE(atOnce()) << "Bob's status changed on the other server";
    expectAnnsPollIsRight("Bob's status");
    // The full poll above rebuilt the kept answer, so it can be answered at once again.
    ASSERT_TRUE(atOnce());
    EXPECT_EQ(documentOf(*atOnce()), m_first->answer(annsCall()));

    // When the polls heard lately are due to be written, the call goes the full way and writes them.
    m_now += 10;
    EXPECT_FALSE(atOnce());
    annsPoll();
    EXPECT_TRUE(atOnce());
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ReadyAllStatus, testing::Values(StoreOpener([](const QString &folder) {
    // Both servers open the same file.
    const QString file = folder + QStringLiteral("/friends.sqlite");
    return std::function<std::shared_ptr<FriendsStore>()>(
        [file] { return std::make_shared<SqliteFriendsStore>(file); });
})));

INSTANTIATE_TEST_SUITE_P(Postgres, ReadyAllStatus, testing::Values(StoreOpener([](const QString &) {
    const QString database = freshPostgresDatabase();
    if (database.isEmpty())
        return std::function<std::shared_ptr<FriendsStore>()>();
    return std::function<std::shared_ptr<FriendsStore>()>(
        [database] { return std::make_shared<PostgresFriendsStore>(database); });
})));

TEST(ReadyAnswers, KeepWithinTheirBudget)
{
    ReadyAnswers answers(64 * 1024);
    for (qint64 account = 1; account <= 1000; ++account) {
        auto answer = std::make_shared<ReadyAnswers::Answer>();
        // Each answer also carries 20 madeFrom entries besides its body.
        answer->madeFrom.resize(20);
        // 1000 answers of 1000 bytes each far exceed the 64 KiB budget, so older ones must go as
        // newer are kept.
        answer->body = std::make_shared<const std::string>(1000, 'x');
        answers.keep(account, answer);
        ASSERT_LE(answers.bytes(), 64 * 1024);
        EXPECT_EQ(answers.find(account), answer) << "the newest is always kept";
    }
    auto tooLarge = std::make_shared<ReadyAnswers::Answer>();
    // A sixteenth of 64 KiB is 4096 bytes; this body is 16384, four times that, while each body
    // above is 1000.
    tooLarge->body = std::make_shared<const std::string>(16 * 1024, 'x');
    answers.keep(1001, tooLarge);
    EXPECT_EQ(answers.find(1001), nullptr) << "one answer never takes a sixteenth of the budget";
}
