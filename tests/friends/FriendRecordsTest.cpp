/*
 * Unit tests for the pure helpers that read and reshape friend records: the atoi-style number
 * reader, the in-place conversion of status texts to ints, the identifiers sent to the server, the
 * titles shown for friends and characters, and the requests the service builds. Parameterised
 * suites pair an input with its expected output, so a new edge case is one more entry in a Values
 * list. The tests share no state. Records come from friendEntry, characterRecord or map literals
 * keyed by the FriendRecords constants.
 */
#include "core/friends/FriendRecords.h"
#include "core/friends/FriendsService.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace FriendRecords;

// One input for atoiValue, given as UTF-8 bytes, and the int it must yield.
struct AtoiCase {
    const char *text;
    int expected;
};

class AtoiRule : public testing::TestWithParam<AtoiCase> { };

TEST_P(AtoiRule, ReadsTheLeadingNumber)
{
    // The input text is streamed after the comparison so that a failing case names itself in the
    // output.
    EXPECT_EQ(atoiValue(QString::fromUtf8(GetParam().text)), GetParam().expected) << GetParam().text;
}

// These cases pin the rule. Leading whitespace and one sign are taken, and reading stops at the
// first non-digit, so "12abc" gives 12 and "1.9" gives 1. A space or a second sign after the sign
// gives 0, as does text with no leading digits. Values beyond int clamp to the nearest limit
// instead of wrapping: twenty nines give INT_MAX and minus twenty nines give INT_MIN. The two
// byte-escaped inputs also give 0.
INSTANTIATE_TEST_SUITE_P(Texts, AtoiRule,
    testing::Values(AtoiCase { "2", 2 }, AtoiCase { "042", 42 }, AtoiCase { " \t\n\v\f\r7", 7 }, AtoiCase { "-7", -7 },
        AtoiCase { "+3", 3 }, AtoiCase { "12abc", 12 }, AtoiCase { "abc", 0 }, AtoiCase { "", 0 },
        AtoiCase { "- 5", 0 }, AtoiCase { "+-5", 0 }, AtoiCase { "1.9", 1 },
        AtoiCase { "\xc2\xa0"
                   "5",
            0 },
        AtoiCase { "\xd9\xa3", 0 }, AtoiCase { "2147483647", std::numeric_limits<int>::max() },
        AtoiCase { "99999999999999999999", std::numeric_limits<int>::max() },
        AtoiCase { "-2147483648", std::numeric_limits<int>::min() },
        AtoiCase { "-99999999999999999999", std::numeric_limits<int>::min() }));

TEST(FriendRecords, StatusTextsBecomeNumbersInPlaceAndNumbersStay)
{
    // The list mixes the shapes a result can hold: an entry built with an int status, a numeric
    // status text, a non-numeric text, an entry without a status, and an element that is not a map
    // at all.
    QVariantList entries { friendEntry(QStringLiteral("1"), QStringLiteral("A"), 0, QVariant()),
        QVariantMap { { kId, QStringLiteral("2") }, { kStatus, QStringLiteral("2") } },
        QVariantMap { { kId, QStringLiteral("3") }, { kStatus, QStringLiteral("busy") } },
        QVariantMap { { kId, QStringLiteral("4") } }, QStringLiteral("not a record") };
    // convertStatuses edits the list in place. An entry without a status gains none, and a non-map
    // element is left as it was.
    convertStatuses(entries);
    EXPECT_EQ(entries[0].toMap().value(kStatus).typeId(), QMetaType::Int);
    EXPECT_EQ(entries[1].toMap().value(kStatus), QVariant(2));
    // "busy" has no leading digits, so the atoi rule turns it into 0 rather than dropping the
    // member.
    EXPECT_EQ(entries[2].toMap().value(kStatus), QVariant(0));
    EXPECT_FALSE(entries[3].toMap().contains(kStatus));
    EXPECT_EQ(entries[4], QVariant(QStringLiteral("not a record")));
    // Only the status member is converted. The identifier keeps its text, and friendIdentifiers
    // later reads it as a number.
    EXPECT_EQ(entries[1].toMap().value(kId), QVariant(QStringLiteral("2"))) << "identifiers stay text";

    // withNumericStatuses returns a map unchanged and an invalid value still invalid, so only a
    // list result is rewritten.
    EXPECT_EQ(withNumericStatuses(QVariantMap { { kStatus, QStringLiteral("2") } }),
        QVariant(QVariantMap { { kStatus, QStringLiteral("2") } }))
        << "only lists are results to convert";
    EXPECT_FALSE(withNumericStatuses(QVariant()).isValid());
}

TEST(FriendRecords, IdentifiersAreSentAsIntegersInListOrder)
{
    // Each identifier is read by the atoi rule: "042" gives 42, " -7x" gives -7, and the entry
    // with no id member gives 0. The output has one int per input entry, in input order.
    const QVariantList friends { QVariantMap { { kId, QStringLiteral("42") } },
        QVariantMap { { kId, QStringLiteral("042") } }, QVariantMap { { kId, QStringLiteral(" -7x") } },
        QVariantMap {} };
    EXPECT_EQ(friendIdentifiers(friends), (QVariantList { 42, 42, -7, 0 }));
    // An empty input gives an empty list, not an invalid value.
    EXPECT_EQ(friendIdentifiers({}), QVariantList());
}

// name labels the generated test, entry is the friend record, and title is the text
// friendItemTitle must return.
struct TitleCase {
    const char *name;
    QVariantMap entry;
    QString title;
};

class FriendItemTitle : public testing::TestWithParam<TitleCase> { };

TEST_P(FriendItemTitle, FollowsStatusAndCurrentCharacter)
{
    EXPECT_EQ(friendItemTitle(GetParam().entry), GetParam().title);
}

const QString kBrannoc = QStringLiteral("Brannoc");
const QString kOnKaldun = QStringLiteral("Vey on Kaldun");

// Statuses 0 and 1 show the name alone, while 2 and the unknown 7 add " as " and the character. A
// status given as the text "2" counts like the int. A null, nullptr or absent character leaves the
// bare name. An empty character string still adds " as ". Percent signs in either text are copied
// verbatim, never taken as format placeholders.
INSTANTIATE_TEST_SUITE_P(Entries, FriendItemTitle,
    testing::Values(TitleCase { "signedOut", friendEntry(QStringLiteral("1"), kBrannoc, 0, kOnKaldun), kBrannoc },
        TitleCase { "notPlaying", friendEntry(QStringLiteral("1"), kBrannoc, 1, kOnKaldun), kBrannoc },
        TitleCase { "playing", friendEntry(QStringLiteral("1"), kBrannoc, 2, kOnKaldun),
            QStringLiteral("Brannoc as Vey on Kaldun") },
        TitleCase { "playingWithNullCharacter", friendEntry(QStringLiteral("1"), kBrannoc, 2, QVariant()), kBrannoc },
        TitleCase { "playingWithNullptrCharacter",
            friendEntry(QStringLiteral("1"), kBrannoc, 2, QVariant::fromValue(nullptr)), kBrannoc },
        TitleCase { "playingWithoutCharacterMember", QVariantMap { { kName, kBrannoc }, { kStatus, 2 } }, kBrannoc },
        TitleCase { "playingWithEmptyCharacter", friendEntry(QStringLiteral("1"), kBrannoc, 2, QString()),
            QStringLiteral("Brannoc as ") },
        TitleCase { "unknownStatus", friendEntry(QStringLiteral("1"), kBrannoc, 7, kOnKaldun),
            QStringLiteral("Brannoc as Vey on Kaldun") },
        TitleCase { "statusAsText",
            QVariantMap { { kName, kBrannoc }, { kStatus, QStringLiteral("2") }, { kCurrentChar, kOnKaldun } },
            QStringLiteral("Brannoc as Vey on Kaldun") },
        TitleCase { "formatCharactersVerbatim",
            friendEntry(QStringLiteral("1"), QStringLiteral("%1 %@"), 2, QStringLiteral("%2 on %@")),
            QStringLiteral("%1 %@ as %2 on %@") }),
    [](const testing::TestParamInfo<TitleCase> &info) { return std::string(info.param.name); });

TEST(FriendRecords, CharacterTitleIsNameOnServer)
{
    EXPECT_EQ(characterTitle(characterRecord(QStringLiteral("Orvyn"), QStringLiteral("Kaldun"))),
        QStringLiteral("Orvyn on Kaldun"));
    // Placeholder-like texts are joined as they are, so neither argument is treated as a format
    // string.
    EXPECT_EQ(characterTitle(characterRecord(QStringLiteral("%1"), QStringLiteral("%@"))), QStringLiteral("%1 on %@"));
}

TEST(FriendsService, RequestsCarryTheirParametersInOrder)
{
    const QString u = QStringLiteral("orvyn");
    const QString p = QStringLiteral("secret");
    // The order list fixes the positional layout on the wire. currentChar is always sent as a
    // single space, not as an empty string or nil.
    const FriendsRequest status = FriendsService::updateStatusRequest(u, p, 2);
    EXPECT_EQ(status.method, QStringLiteral("friends.updateStatus"));
    EXPECT_EQ(status.order,
        (QStringList { QStringLiteral("username"), QStringLiteral("password"), QStringLiteral("status"),
            QStringLiteral("currentChar") }));
    EXPECT_EQ(status.parameters.value(QStringLiteral("status")), QVariant(2));
    EXPECT_EQ(status.parameters.value(QStringLiteral("currentChar")), QVariant(QStringLiteral(" ")));

    // An empty friends list still goes out as a list value, so the server's array type check
    // holds.
    const FriendsRequest friends = FriendsService::updateFriendsRequest(u, p, {});
    EXPECT_EQ(friends.parameters.value(QStringLiteral("friends")).typeId(), QMetaType::QVariantList);
    EXPECT_TRUE(friends.parameters.value(QStringLiteral("friends")).toList().isEmpty());

    // Only the path suffix is checked, so the host part of the endpoint may change freely.
    EXPECT_TRUE(FriendsService::endpoint().toString().endsWith(QStringLiteral("/tarnwick/xmlrpc.php")));
}

} // namespace
