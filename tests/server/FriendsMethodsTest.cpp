/*
 * Drives the friends XML-RPC methods against an in-memory SQLite store. It checks faults,
 * visibility between friends, byte-exact answers, size and rate limits, password rehashing and the
 * remembered sign-in. The fixture creates ann and bob through friends.createUser; the tests refer
 * to them as ids 1 and 2. Methods are called either directly through call(), which returns an
 * Outcome, or as XML documents through answer(). Time comes from an injected clock, so tests move
 * it by assignment. Store subclasses at the end slow account look-ups or fail last-seen writes, to
 * show how concurrent sign-ins and store failures are handled.
 */
#include "server/friends/FriendsMethods.h"
#include "protocol/XmlRpcDecoder.h"
#include "protocol/XmlRpcEncoder.h"
#include "server/friends/FriendsFault.h"
#include "server/friends/SqliteFriendsStore.h"
#include "server/store/StoreError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString annPassword = QStringLiteral("ann's secret");
const QString bobPassword = QStringLiteral("bob's secret");

class FriendsMethodsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh in-memory database, so ids start over and no account outlives the
        // test.
        m_store = std::make_shared<SqliteFriendsStore>(QStringLiteral(":memory:"));
        // The cheapest hashing cost keeps account creation fast. The rehash test later replaces
        // m_methods with one built at a higher cost over the same store.
        m_methods = makeMethods(PasswordHasher::cheapestCost());
        // ann is created first and bob second, which gives the ids 1 and 2 later tests pass to
        // updateFriends and setCharacters. bob has no e-mail.
        ASSERT_TRUE(ok(call("friends.createUser", { QStringLiteral("ann"), annPassword, QStringLiteral("a@x") })));
        ASSERT_TRUE(ok(call("friends.createUser", { QStringLiteral("bob"), bobPassword, QString() })));
    }

    std::unique_ptr<FriendsMethods> makeMethods(PasswordHasher::Cost cost)
    {
        FriendsMethods::Settings settings;
        settings.pollIntervalSeconds = 60;
        settings.hashingCost = cost;
        // The clock reads m_now each time it is called, so changes to m_now take effect at once.
        // It counts seconds, the same unit as pollIntervalSeconds.
        settings.clock = [this] { return m_now; };
        return std::make_unique<FriendsMethods>(m_store, settings);
    }

    FriendsMethods::Outcome call(const char *method, const QVariantList &params)
    {
        return m_methods->call(QString::fromLatin1(method), params);
    }

    static bool ok(const FriendsMethods::Outcome &outcome) { return !outcome.isFault; }

    QVariantList annsFriends()
    {
        return call("friends.allStatus", { QStringLiteral("ann"), annPassword }).result.toList();
    }

    // This is a fixed start in seconds since the epoch; tests add to it to simulate silence.
    qint64 m_now = 1'800'000'000;
    std::shared_ptr<SqliteFriendsStore> m_store;
    std::unique_ptr<FriendsMethods> m_methods;
};

} // namespace

TEST_F(FriendsMethodsTest, FaultsSayWhatWentWrong)
{
    const QString ann = QStringLiteral("ann");
    // A null text only requires some non-empty message. The cases cover several rules. An unknown
    // user and a wrong password give the same fault. Names clash regardless of case, and a name
    // with a leading space is refused. Passwords need 8 to 1024 characters. A string where an int
    // is wanted is a parameter fault, but a negative status is a value fault. Search texts that
    // are empty, blank or 65 characters long are refused.
    const struct {
        const char *method;
        QVariantList params;
        int code;
        const char *text;
    } cases[] = {
        { "friends.allStatus", { ann, QStringLiteral("guess") }, FriendsFault::WrongCredentials,
            "Wrong user name or password." },
        { "friends.allStatus", { QStringLiteral("nobody"), annPassword }, FriendsFault::WrongCredentials,
            "Wrong user name or password." },
        { "friends.createUser", { QStringLiteral("ANN"), QStringLiteral("long enough"), QString() },
            FriendsFault::NameTaken, "The user name ANN is taken." },
        { "friends.createUser", { QStringLiteral(" padded"), QStringLiteral("long enough"), QString() },
            FriendsFault::InvalidValue, nullptr },
        { "friends.createUser", { QStringLiteral("new"), QStringLiteral("7 chars"), QString() },
            FriendsFault::InvalidValue, "A password has 8 to 1024 characters." },
        { "friends.createUser", { QStringLiteral("new"), QString(), QString() }, FriendsFault::InvalidValue, nullptr },
        { "friends.allStatus", { ann }, FriendsFault::InvalidParameters,
            "friends.allStatus takes 2 parameters: username (string), password (string)." },
        { "friends.updateStatus", { ann, annPassword, QStringLiteral("2"), QStringLiteral(" ") },
            FriendsFault::InvalidParameters, "Parameter 3 of friends.updateStatus (status) must be an int." },
        { "friends.updateStatus", { ann, annPassword, -1, QStringLiteral(" ") }, FriendsFault::InvalidValue, nullptr },
        { "friends.updateFriends", { ann, annPassword, QVariantList { 2, QStringLiteral("3") } },
            FriendsFault::InvalidParameters, nullptr },
        { "friends.updateCharacters",
            { ann, annPassword, QVariantList { QVariantMap { { QStringLiteral("name"), 1 } } } },
            FriendsFault::InvalidValue, nullptr },
        { "friends.search", { ann, annPassword, QString(65, QLatin1Char('a')) }, FriendsFault::InvalidValue, nullptr },
        { "friends.search", { ann, annPassword, QString() }, FriendsFault::InvalidValue,
            "Search for at least 3 characters of a user name." },
        { "friends.search", { ann, annPassword, QStringLiteral("  ") }, FriendsFault::InvalidValue,
            "Search for at least 3 characters of a user name." },
        { "friends.dropTables", { ann, annPassword }, FriendsFault::UnknownMethod,
            "There is no method friends.dropTables." },
    };
    for (const auto &c : cases) {
        const FriendsMethods::Outcome outcome = call(c.method, c.params);
        EXPECT_TRUE(outcome.isFault) << c.method;
        EXPECT_EQ(outcome.faultCode, c.code) << c.method;
        if (c.text)
            EXPECT_EQ(outcome.faultString, QString::fromUtf8(c.text)) << c.method;
        else
            EXPECT_FALSE(outcome.faultString.isEmpty()) << c.method;
    }

    // Documents that are not calls are faults too, never crashes.
    for (const QByteArray &document :
        { QByteArray(), QByteArray("<methodCall>"), QByteArray("<!DOCTYPE a [<!ENTITY b \"c\">]><methodCall/>") }) {
        // answer() takes request bytes and returns response bytes, which are decoded here to read
        // the fault code.
        const XmlRpcResponse answer = XmlRpcDecoder::decodeResponse(m_methods->answer(document));
        ASSERT_TRUE(answer.isFault()) << document.toStdString();
        EXPECT_EQ(answer.faultCode, FriendsFault::MalformedRequest);
    }
}

// Status and current character only between mutual friends; characters as children; the status
// falls back to 0 after three poll intervals of silence.
TEST_F(FriendsMethodsTest, FriendsSeeEachOtherOnlyWhenMutual)
{
    const QString ann = QStringLiteral("ann");
    const QString bob = QStringLiteral("bob");
    // bob's first character has a class member that the second lacks. getCharacters must return
    // both maps exactly, including that extra member.
    const QVariantList bobsCharacters { QVariantMap { { QStringLiteral("name"), QStringLiteral("Orvyn") },
                                            { QStringLiteral("server"), QStringLiteral("Kaldun") },
                                            { QStringLiteral("class"), QStringLiteral("Mage") } },
        QVariantMap { { QStringLiteral("name"), QStringLiteral("Tilda") },
            { QStringLiteral("server"), QStringLiteral("Aegwynn") } } };
    ASSERT_TRUE(ok(call("friends.updateCharacters", { bob, bobPassword, bobsCharacters })));
    EXPECT_EQ(call("friends.getCharacters", { bob, bobPassword }).result.toList(), bobsCharacters)
        << "records come back with every member they were given";
    ASSERT_TRUE(ok(call("friends.updateStatus", { bob, bobPassword, 2, QStringLiteral(" ") })));
    ASSERT_TRUE(ok(call("friends.setCurrentCharacter", { bob, bobPassword, QStringLiteral("Orvyn on Kaldun") })));

    // search reports the id as text, while updateFriends takes ints, so the id is converted with
    // toInt.
    const QString bobId = call("friends.search", { ann, annPassword, QStringLiteral("BOB") })
                              .result.toList()
                              .value(0)
                              .toMap()
                              .value(QStringLiteral("id"))
                              .toString();
    ASSERT_FALSE(bobId.isEmpty());
    ASSERT_TRUE(ok(call("friends.updateFriends", { ann, annPassword, QVariantList { bobId.toInt() } })));

    // ann has added bob but bob has not added her. The entry therefore has exactly five members:
    // id, name, status 0, a present but nil currentChar, and an empty children list.
    QVariantMap seen = annsFriends().value(0).toMap();
    EXPECT_EQ(seen.value(QStringLiteral("id")), bobId);
    EXPECT_EQ(seen.value(QStringLiteral("name")), bob);
    EXPECT_EQ(seen.value(QStringLiteral("status")), 0) << "bob has not added ann";
    EXPECT_TRUE(seen.contains(QStringLiteral("currentChar")));
    EXPECT_FALSE(seen.value(QStringLiteral("currentChar")).isValid()) << "nil";
    EXPECT_EQ(seen.value(QStringLiteral("children")).toList(), QVariantList()) << "characters are for mutual friends";
    EXPECT_EQ(seen.size(), 5);
    EXPECT_EQ(call("friends.search", { ann, annPassword, QStringLiteral("bob") })
                  .result.toList()
                  .value(0)
                  .toMap()
                  .value(QStringLiteral("children"))
                  .toList(),
        QVariantList())
        << "nor in a search";

    const QString annId = call("friends.search", { bob, bobPassword, QStringLiteral("ann") })
                              .result.toList()
                              .value(0)
                              .toMap()
                              .value(QStringLiteral("id"))
                              .toString();
    // Once bob adds ann back the link is mutual, and his status, current character and characters
    // all become visible to her.
    ASSERT_TRUE(ok(call("friends.updateFriends", { bob, bobPassword, QVariantList { annId.toInt() } })));
    seen = annsFriends().value(0).toMap();
    EXPECT_EQ(seen.value(QStringLiteral("status")), 2);
    EXPECT_EQ(seen.value(QStringLiteral("currentChar")), QStringLiteral("Orvyn on Kaldun"));
    // Each child carries only a display name, built as the character name + " on " + the realm.
    // The class member is not passed on.
    const QVariantList children { QVariantMap { { QStringLiteral("name"), QStringLiteral("Orvyn on Kaldun") } },
        QVariantMap { { QStringLiteral("name"), QStringLiteral("Tilda on Aegwynn") } } };
    EXPECT_EQ(seen.value(QStringLiteral("children")).toList(), children);
    const QVariantMap found
        = call("friends.search", { ann, annPassword, QStringLiteral("bob") }).result.toList().value(0).toMap();
    EXPECT_EQ(found.value(QStringLiteral("status")), 2) << "the rule is the same in a search";
    EXPECT_EQ(found.value(QStringLiteral("children")).toList(), children);
    // Search results never show an e-mail, even between mutual friends.
    EXPECT_FALSE(found.contains(QStringLiteral("email")));

    // Bob goes quiet; ann keeps polling.
    m_now += 179;
    // Three poll intervals are 3 * 60 = 180 seconds. At 179 seconds of silence bob still shows
    // status 2. At 180 seconds he drops to 0 and his current character reads nil.
    EXPECT_EQ(annsFriends().value(0).toMap().value(QStringLiteral("status")), 2);
    m_now += 1;
    seen = annsFriends().value(0).toMap();
    EXPECT_EQ(seen.value(QStringLiteral("status")), 0);
    EXPECT_FALSE(seen.value(QStringLiteral("currentChar")).isValid());
    // Any call of bob's counts as being heard from, a poll as much as an update.
    ASSERT_TRUE(ok(call("friends.allStatus", { bob, bobPassword })));
    // bob's own poll renewed his last-seen time, so status 2 shows again without him updating it.
    EXPECT_EQ(annsFriends().value(0).toMap().value(QStringLiteral("status")), 2);

    // Clearing the current character makes it nil again.
    ASSERT_TRUE(ok(call("friends.setCurrentCharacter", { bob, bobPassword, QString() })));
    // Passing an empty string to setCurrentCharacter clears it to nil.
    EXPECT_FALSE(annsFriends().value(0).toMap().value(QStringLiteral("currentChar")).isValid());
}

// Entries are written straight into bytes: the document must be the one the generic encoder
// writes for the same values, escaping included; a character list that changes shows at once,
// and text XML cannot carry does not cost the friend their answer.
TEST_F(FriendsMethodsTest, AnswersAreTheEncodersDocumentsAndFollowCharacterChanges)
{
    const QString ann = QStringLiteral("ann");
    const QString bob = QStringLiteral("bob");
    // Builds one character record. The records are written straight into bob's store row (id 2) as
    // compact JSON, which bypasses the checks updateCharacters applies.
    const auto character = [](const QString &name, const QString &server) {
        return QVariantMap { { QStringLiteral("name"), name }, { QStringLiteral("server"), server } };
    };
    // Names the service refuses today may still be in a store from before; they are escaped.
    m_store->setCharacters(2,
        QString::fromUtf8(QJsonDocument(
            QJsonArray::fromVariantList({ character(QStringLiteral("Ö<r&v>n"), QStringLiteral("K\"al\rdun")),
                character(QStringLiteral("Bad\x01Name"), QStringLiteral("Aegwynn")) }))
                              .toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(ok(call("friends.updateStatus", { bob, bobPassword, 2, QStringLiteral(" ") })));
    ASSERT_TRUE(ok(call("friends.setCurrentCharacter", { bob, bobPassword, QStringLiteral("Ö<r&v>n on K") })));
    // ann adds id 2 and bob adds id 1, so they are mutual and bob's characters appear in ann's
    // answers.
    ASSERT_TRUE(ok(call("friends.updateFriends", { ann, annPassword, QVariantList { 2 } })));
    ASSERT_TRUE(ok(call("friends.updateFriends", { bob, bobPassword, QVariantList { 1 } })));

    // Encodes a call as an XML-RPC request and sends it through answer(). That path's bytes are
    // compared with what encodeResponse writes for the same call's result.
    const auto wire = [&](const char *method, QVariantList params) {
        QByteArray request;
        QString error;
        EXPECT_TRUE(XmlRpcEncoder::encodeRequest(QString::fromLatin1(method), params, &request, &error));
        return m_methods->answer(request);
    };
    for (const auto &[method, params] : { std::pair { "friends.allStatus", QVariantList { ann, annPassword } },
             std::pair { "friends.search", QVariantList { ann, annPassword, QStringLiteral("bob") } } }) {
        const QByteArray sent = wire(method, params);
        QByteArray generic;
        QString error;
        // Byte equality with encodeResponse's document shows that answer() escapes <, &, the quote
        // and the carriage return exactly as the generic encoder does.
        ASSERT_TRUE(XmlRpcEncoder::encodeResponse(call(method, params).result, &generic, &error))
            << error.toStdString();
        EXPECT_EQ(sent.toStdString(), generic.toStdString()) << method;
    }
    const QVariantMap seen = annsFriends().value(0).toMap();
    EXPECT_EQ(seen.value(QStringLiteral("currentChar")), QStringLiteral("Ö<r&v>n on K"));
    EXPECT_EQ(seen.value(QStringLiteral("children")).toList().value(0).toMap().value(QStringLiteral("name")),
        QStringLiteral("Ö<r&v>n on K\"al\rdun"));
    // The control character U+0001 comes back as U+FFFD. The rest of the answer is still
    // delivered.
    EXPECT_EQ(seen.value(QStringLiteral("children")).toList().value(1).toMap().value(QStringLiteral("name")),
        QStringLiteral("Bad\uFFFDName on Aegwynn"));

    // Replacing the character list shows in ann's very next poll, with nothing left over from the
    // earlier list.
    ASSERT_TRUE(ok(call("friends.updateCharacters",
        { bob, bobPassword, QVariantList { character(QStringLiteral("Tilda"), QStringLiteral("Aegwynn")) } })));
    EXPECT_EQ(annsFriends().value(0).toMap().value(QStringLiteral("children")).toList(),
        (QVariantList { QVariantMap { { QStringLiteral("name"), QStringLiteral("Tilda on Aegwynn") } } }));
}

// Character and realm names within what the game allows, so a friend's characters cannot grow an
// answer without bound; and an answer shows at most its budget of characters, whatever the store
// holds.
TEST_F(FriendsMethodsTest, CharacterNamesAndAnswersAreBounded)
{
    const QString ann = QStringLiteral("ann");
    const QString bob = QStringLiteral("bob");
    const auto character = [](const QString &name, const QString &server) {
        return QVariantList { QVariantMap { { QStringLiteral("name"), name }, { QStringLiteral("server"), server } } };
    };
    // A 12-letter name with non-ASCII letters is accepted; 13 letters, a space or < are refused. A
    // realm of 16 + 32 = 48 characters containing a space, apostrophe and parentheses is accepted,
    // but 49 characters, & or a newline are not. Empty name and realm are accepted.
    const struct {
        QString name;
        QString realm;
        bool accepted;
    } cases[] = {
        { QStringLiteral("Ælfwynnßöçäé"), QStringLiteral("Azjol-Nerub"), true },
        { QStringLiteral("Orvyn"), QStringLiteral("Kel'Thuzad (EU) ") + QString(32, QLatin1Char('x')), true },
        { QStringLiteral("Thirteenchars"), QStringLiteral("Kaldun"), false },
        { QStringLiteral("Orvyn Two"), QStringLiteral("Kaldun"), false },
        { QStringLiteral("Orv<n"), QStringLiteral("Kaldun"), false },
        // A row still being filled in: the client uploads after each cell's edit.
        { QString(), QString(), true },
        { QStringLiteral("Orvyn"), QString(), true },
        { QStringLiteral("Orvyn"), QString(49, QLatin1Char('x')), false },
        { QStringLiteral("Orvyn"), QStringLiteral("Kal&dun"), false },
        { QStringLiteral("Orvyn"), QStringLiteral("Kal\ndun"), false },
    };
    for (const auto &c : cases) {
        const FriendsMethods::Outcome outcome
            = call("friends.updateCharacters", { bob, bobPassword, character(c.name, c.realm) });
        EXPECT_EQ(ok(outcome), c.accepted) << c.name.toStdString() << " on " << c.realm.toStdString();
        // An accepted upload reports fault code 0.
        EXPECT_EQ(outcome.faultCode, c.accepted ? 0 : int(FriendsFault::InvalidValue));
    }

    // A new FriendsMethods over the same store gets a 4000-byte budget for the characters in one
    // answer.
    FriendsMethods::Settings settings;
    settings.hashingCost = PasswordHasher::cheapestCost();
    settings.clock = [this] { return m_now; };
    settings.answerCharactersBytes = 4000;
    m_methods = std::make_unique<FriendsMethods>(m_store, settings);
    // cat is created third, which makes it id 3.
    ASSERT_TRUE(ok(call("friends.createUser", { QStringLiteral("cat"), QStringLiteral("cat's secret"), QString() })));
    QVariantList many;
    // i % 26 gives names Chara to Charz, then Chara to Chard again, so a list may repeat names.
    for (int i = 0; i < 30; ++i)
        many.append(character(QStringLiteral("Char%1").arg(QChar(u'a' + i % 26)), QStringLiteral("Kaldun")));
    for (const auto &[name, password] :
        { std::pair { bob, bobPassword }, std::pair { QStringLiteral("cat"), QStringLiteral("cat's secret") } }) {
        ASSERT_TRUE(ok(call("friends.updateCharacters", { name, password, many })));
        // bob and cat each add ann (id 1), so both are mutual with her once she adds ids 2 and 3.
        ASSERT_TRUE(ok(call("friends.updateFriends", { name, password, QVariantList { 1 } })));
    }
    ASSERT_TRUE(ok(call("friends.updateFriends", { ann, annPassword, QVariantList { 2, 3 } })));
    const QVariantList friends = annsFriends();
    ASSERT_EQ(friends.size(), 2);
    // The first friend's 30 characters fit in the budget. None of the second friend's are shown,
    // rather than some of them.
    EXPECT_EQ(friends.value(0).toMap().value(QStringLiteral("children")).toList().size(), 30);
    EXPECT_EQ(friends.value(1).toMap().value(QStringLiteral("children")).toList().size(), 0)
        << "past the answer's budget";
}

TEST_F(FriendsMethodsTest, SearchGivesAtMostFiftyAndNeverTheSearcher)
{
    // These 60 accounts all match the search text, 62 accounts in all with ann and bob.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(ok(
            call("friends.createUser", { QStringLiteral("Raider%1").arg(i), QStringLiteral("raider-pw"), QString() })));
    // The search runs as Raider7 with mixed case. Matching ignores case, at most 50 results come
    // back, and the searcher is never among them.
    const QVariantList found
        = call("friends.search", { QStringLiteral("Raider7"), QStringLiteral("raider-pw"), QStringLiteral("rAiDeR") })
              .result.toList();
    EXPECT_EQ(found.size(), 50);
    for (const QVariant &entry : found)
        EXPECT_NE(entry.toMap().value(QStringLiteral("name")), QStringLiteral("Raider7"));
    EXPECT_TRUE(call("friends.search", { QStringLiteral("ann"), annPassword, QStringLiteral("zzz") })
                    .result.toList()
                    .isEmpty());
}

// A text shorter than three letters finds only the account of exactly that name.
TEST_F(FriendsMethodsTest, AShortSearchFindsOnlyTheWholeName)
{
    for (const char *name : { "bo", "bob2", "bobby", "Bo-Peep" })
        ASSERT_TRUE(
            ok(call("friends.createUser", { QString::fromLatin1(name), QStringLiteral("password!"), QString() })));
    const auto found = [&](const char *text) {
        QStringList names;
        for (const QVariant &user :
            call("friends.search", { QStringLiteral("ann"), annPassword, QString::fromLatin1(text) }).result.toList())
            names.append(user.toMap().value(QStringLiteral("name")).toString());
        return names;
    };
    // BO, two letters, finds only bo, matched whole and ignoring case, and not bob or Bo-Peep. b
    // finds nothing. bob, three letters, finds the three names beginning with bob.
    EXPECT_EQ(found("BO"), QStringList { QStringLiteral("bo") });
    EXPECT_EQ(found("b"), QStringList());
    EXPECT_EQ(found("bob"), (QStringList { QStringLiteral("bob"), QStringLiteral("bob2"), QStringLiteral("bobby") }));
}

// Listing every account a few letters at a time runs into the searches an account (and an
// address) may make; the budget comes back with time.
TEST_F(FriendsMethodsTest, SearchesAreLimitedPerAccountAndPerAddress)
{
    // Searches go through answer() with an address, because the limit is also kept per address.
    const auto search = [&](const QString &address) {
        QByteArray request;
        QString error;
        EXPECT_TRUE(XmlRpcEncoder::encodeRequest(QStringLiteral("friends.search"),
            { QStringLiteral("ann"), annPassword, QStringLiteral("bob") }, &request, &error));
        return m_methods->answer(request, address);
    };
    int answered = 0;
    QByteArray refused;
    // Every search comes from a different address, so only the per-account limit can stop them.
    // The loop ends at the first refusal.
    for (int i = 0; i < 40 && refused.isEmpty(); ++i) {
        const QByteArray answer = search(QStringLiteral("203.0.113.%1").arg(i));
        if (answer.contains("faultCode"))
            refused = answer;
        else
            ++answered;
    }
    EXPECT_EQ(answered, 20) << "per account, whatever the address";
    EXPECT_TRUE(refused.contains("Too many searches")) << refused.toStdString();
    // After 30 more seconds, a search from an address already used is allowed again.
    m_now += 30;
    EXPECT_FALSE(search(QStringLiteral("203.0.113.1")).contains("faultCode")) << "earned back";
}

// A hash made with other parameters is replaced at the next sign-in; the password still works,
// and a verified credential never lets a wrong password through.
TEST_F(FriendsMethodsTest, RehashesWhenTheCostChangesAndChecksEveryPassword)
{
    // The stored hash is text beginning with $argon2id$.
    const QString before = m_store->account(QStringLiteral("ann"))->passwordHash;
    EXPECT_TRUE(before.startsWith(QStringLiteral("$argon2id$"))) << before.toStdString();
    // The new cost has one more operation and the same memory, so ann's stored hash no longer
    // matches it. Her next successful sign-in stores a new hash.
    m_methods
        = makeMethods({ PasswordHasher::cheapestCost().operations + 1, PasswordHasher::cheapestCost().memoryBytes });
    ASSERT_TRUE(ok(call("friends.allStatus", { QStringLiteral("ann"), annPassword })));
    const QString after = m_store->account(QStringLiteral("ann"))->passwordHash;
    EXPECT_NE(after, before);
    EXPECT_TRUE(after.startsWith(QStringLiteral("$argon2id$"))) << after.toStdString();
    EXPECT_TRUE(ok(call("friends.allStatus", { QStringLiteral("ann"), annPassword })));
    // After the rehash a wrong password still fails, another user's password fails, and the
    // password text never appears in the stored hash.
    EXPECT_TRUE(call("friends.allStatus", { QStringLiteral("ann"), annPassword + QLatin1Char('x') }).isFault);
    EXPECT_TRUE(call("friends.allStatus", { QStringLiteral("bob"), annPassword }).isFault);
    EXPECT_FALSE(after.contains(annPassword));
}

namespace {

// Counts the look-ups that begin a password check, and makes each take long enough for the
// callers of a test to arrive while it runs.
class SlowLookUpStore : public SqliteFriendsStore {
public:
    SlowLookUpStore()
        : SqliteFriendsStore(QStringLiteral(":memory:"))
    {
    }
    // Counts and delays every account look-up. The 300 ms sleep lets all six threads arrive while
    // the first look-up for their credentials is still running.
    std::optional<Account> account(const QString &name) override
    {
        ++lookUps;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return SqliteFriendsStore::account(name);
    }
    // The counter is atomic because the test's threads look accounts up at the same time.
    std::atomic<int> lookUps { 0 };
};

} // namespace

TEST(FriendsSignIn, CallersWithTheSameCredentialsShareOnePasswordCheck)
{
    const auto store = std::make_shared<SlowLookUpStore>();
    FriendsMethods::Settings settings;
    settings.hashingCost = PasswordHasher::cheapestCost();
    // Room for every caller here to wait and to try; the bounds themselves are for strangers.
    settings.hashingWaiting = 8;
    settings.accountSignIns = { 100, 1 };
    FriendsMethods methods(store, settings);
    ASSERT_FALSE(
        methods.call(QStringLiteral("friends.createUser"), { QStringLiteral("ann"), annPassword, QString() }).isFault);

    struct Caller {
        QString password;
        bool expectFault;
    };
    // Four callers have the right password and two have the same wrong one; all run at once.
    const Caller callers[] = { { annPassword, false }, { annPassword, false }, { annPassword, false },
        { annPassword, false }, { QStringLiteral("guess"), true }, { QStringLiteral("guess"), true } };
    std::vector<std::thread> threads;
    // -1 marks a caller that never stored a result. Each thread writes only its own slot.
    std::vector<int> faults(std::size(callers), -1);
    for (std::size_t i = 0; i < std::size(callers); ++i) {
        threads.emplace_back([&, i] {
            faults[i]
                = methods.call(QStringLiteral("friends.allStatus"), { QStringLiteral("ann"), callers[i].password })
                      .isFault;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (std::size_t i = 0; i < std::size(callers); ++i)
        EXPECT_EQ(faults[i], int(callers[i].expectFault)) << i;
    // Six callers cause only two look-ups, one per distinct password. Callers with identical
    // credentials share the check already running and its outcome, whether right or wrong.
    EXPECT_EQ(store->lookUps.load(), 2) << "one check for the right password, one for the wrong one";

    // A wrong password is not remembered: trying it again checks it again.
    EXPECT_TRUE(
        methods.call(QStringLiteral("friends.allStatus"), { QStringLiteral("ann"), QStringLiteral("guess") }).isFault);
    EXPECT_EQ(store->lookUps.load(), 3);
}

// A client that keeps polling is checked again only once the maximum age has passed; one that
// falls silent for the idle lifetime is checked at its next call.
TEST(FriendsSignIn, ARememberedCredentialLastsWhileItIsUsedUpToItsMaximumAge)
{
    const auto store = std::make_shared<SlowLookUpStore>();
    qint64 now = 1000;
    FriendsMethods::Settings settings;
    settings.hashingCost = PasswordHasher::cheapestCost();
    settings.credentialLifetimeSeconds = 120;
    settings.credentialMaxAgeSeconds = 600;
    settings.clock = [&now] { return now; };
    FriendsMethods methods(store, settings);
    ASSERT_FALSE(
        methods.call(QStringLiteral("friends.createUser"), { QStringLiteral("ann"), annPassword, QString() }).isFault);
    const auto poll = [&](qint64 at) {
        now = at;
        EXPECT_FALSE(methods.call(QStringLiteral("friends.allStatus"), { QStringLiteral("ann"), annPassword }).isFault);
        return store->lookUps.load();
    };
    // The idle lifetime is 120 seconds and the maximum age 600. Polls every 100 seconds renew the
    // credential until 1600, when 1600 - 1000 = 600 forces a new look-up. The poll at 1820 comes
    // 120 seconds after the one at 1700, so it is checked again.
    const int first = poll(1000);
    EXPECT_EQ(poll(1100), first) << "within the idle lifetime";
    EXPECT_EQ(poll(1200), first) << "each use renews it";
    EXPECT_EQ(poll(1300), first);
    EXPECT_EQ(poll(1400), first);
    EXPECT_EQ(poll(1500), first);
    EXPECT_EQ(poll(1599), first);
    EXPECT_EQ(poll(1600), first + 1) << "checked again at the maximum age";
    EXPECT_EQ(poll(1700), first + 1);
    EXPECT_EQ(poll(1820), first + 2) << "silent for the idle lifetime";

    // A password changed in the store stops the remembered one at its next maximum age.
    for (qint64 at = 1900; at <= 2400; at += 100)
        poll(at);
    // Polls up to 2400 keep alive the credential checked at 1820. The hash of ann (id 1) is then
    // replaced directly in the store.
    store->setPasswordHash(1, PasswordHasher(PasswordHasher::cheapestCost()).hash(QStringLiteral("another secret")));
    // 2421 is 601 seconds after the check at 1820, past the maximum age, so the password is
    // checked against the new hash and fails.
    now = 2421;
    EXPECT_EQ(methods.call(QStringLiteral("friends.allStatus"), { QStringLiteral("ann"), annPassword }).faultCode,
        FriendsFault::WrongCredentials);
}

namespace {

// A store whose last-seen writes fail while the disk is "full", and which remembers what it took.
class FullDiskSeenStore : public SqliteFriendsStore {
public:
    FullDiskSeenStore()
        : SqliteFriendsStore(QStringLiteral(":memory:"))
    {
    }
    // While full is set it throws before writing anything. Otherwise it writes, then records each
    // id's time in written, where later writes overwrite earlier ones.
    void markSeen(const QHash<qint64, qint64> &lastSeen) override
    {
        if (full)
            throw StoreError("database or disk is full");
        SqliteFriendsStore::markSeen(lastSeen);
        written.insert(lastSeen);
    }
    bool full = false;
    QHash<qint64, qint64> written;
};

} // namespace

TEST(FriendsLastSeen, AFailedWriteNeitherFailsThePlayersCallNorLosesTheTimes)
{
    auto store = std::make_shared<FullDiskSeenStore>();
    qint64 now = 1'800'000'000;
    FriendsMethods::Settings settings;
    settings.pollIntervalSeconds = 60;
    settings.hashingCost = PasswordHasher::cheapestCost();
    settings.clock = [&now] { return now; };
    FriendsMethods methods(store, settings);
    const auto call = [&methods](const char *method, const QVariantList &params) {
        return methods.call(QString::fromLatin1(method), params);
    };
    ASSERT_FALSE(call("friends.createUser", { QStringLiteral("ann"), annPassword, QString() }).isFault);
    ASSERT_FALSE(call("friends.createUser", { QStringLiteral("bob"), bobPassword, QString() }).isFault);

    // With the disk full, bob's poll must still succeed even though recording his last-seen time
    // fails.
    store->full = true;
    const qint64 bobSeen = now;
    const FriendsMethods::Outcome bobsPoll = call("friends.allStatus", { QStringLiteral("bob"), bobPassword });
    EXPECT_FALSE(bobsPoll.isFault) << bobsPoll.faultString.toStdString();

    store->full = false;
    now += 10;
    // By the time ann's poll returns, a write has recorded bob's time from the failed attempt
    // together with ann's current time.
    ASSERT_FALSE(call("friends.allStatus", { QStringLiteral("ann"), annPassword }).isFault);
    EXPECT_EQ(store->written.value(2), bobSeen) << "bob's time was dropped with the failed write";
    EXPECT_EQ(store->written.value(1), now);
}
