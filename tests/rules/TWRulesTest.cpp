/*
 * Tests TWRules and RuleMatcher. Covered are the display texts for each code, round trips through
 * archivedDataWithRules and rulesFromArchive, archives from an external python3 writer, and
 * refusal of archives that are not rule lists. A table then fixes which reason fires for which
 * load change. The fixture helper returns empty bytes when its script fails, so a broken fixture
 * shows up as a refused archive.
 */
#include "core/TWRules.h"
#include "core/RuleMatcher.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace {

// Runs the script named by TW_MAKE_ARCHIVE; it yields empty bytes if python3 takes over 30 seconds
// or exits non-zero.
QByteArray fixture(const char *name, const char *format)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
        { QStringLiteral(TW_MAKE_ARCHIVE), QString::fromLatin1(name), QString::fromLatin1(format) });
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    return python.readAllStandardOutput();
}

} // namespace

TEST(TWRules, DisplayTexts)
{
    // Each code serves as both reason and action, and nullptr means the text must be a null
    // QString. Action code 2 shows the script URL given to the constructor.
    const struct {
        int code;
        const char *reason;
        const char *action;
    } cases[] = {
        { -1, nullptr, nullptr },
        { 0, "Changes Load", "Display Alert" },
        { 1, nullptr, "Play Sound" },
        { 2, "Changes to a Light Load", "file:///opt/alert.sh" },
        { 3, "Changes to a Medium Load", "Launch World of Warcraft" },
        { 4, "Changes to a Heavy Load", "Desktop Notification" },
        { 5, "Becomes Queued", nullptr },
        { 6, nullptr, nullptr },
        { 7, "Comes Online", nullptr },
        { 8, "Goes Offline", nullptr },
        { 9, nullptr, nullptr },
    };
    for (const auto &c : cases) {
        const TWRules rule(QStringLiteral("Aegwynn"), c.code, c.code, QStringLiteral("file:///opt/alert.sh"));
        EXPECT_EQ(rule.stringForReason(), c.reason ? QString::fromUtf8(c.reason) : QString()) << c.code;
        // Nullness is checked on its own because QString comparison treats a null and an empty
        // string as equal.
        EXPECT_EQ(rule.stringForReason().isNull(), c.reason == nullptr) << c.code;
        EXPECT_EQ(rule.stringForAction(), c.action ? QString::fromUtf8(c.action) : QString()) << c.code;
    }
    // A default rule has -1 for both codes, no server name and a null action text.
    const TWRules blank;
    EXPECT_EQ(blank.reasons(), -1);
    EXPECT_EQ(blank.action(), -1);
    EXPECT_TRUE(blank.serverName().isEmpty());
    EXPECT_TRUE(blank.stringForAction().isNull());
}

TEST(TWRules, ArchivedListReadsBackEqual)
{
    // Covers a script URL with an escaped space, a repeated server with another action, a default
    // rule and non-ASCII names.
    const QList<TWRules> rules {
        TWRules(QStringLiteral("Argent Dawn"), 0, 4),
        TWRules(QStringLiteral("Kil'jaeden"), 8, 2, QStringLiteral("file:///home/u/alert%20me.sh")),
        TWRules(QStringLiteral("Argent Dawn"), 0, 1),
        TWRules(),
        TWRules(QStringLiteral("Ærøy ünïcode"), 7, 3),
    };
    // The empty list must round-trip too, as a present but empty result.
    for (const auto &list : { rules, QList<TWRules> {} }) {
        const auto decoded = TWRules::rulesFromArchive(TWRules::archivedDataWithRules(list));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, list);
    }
}

TEST(TWRules, ReadsArchivesOfAnotherWriter)
{
    for (const char *format : { "binary", "xml" }) {
        const auto rules = TWRules::rulesFromArchive(fixture("rules", format));
        ASSERT_TRUE(rules) << format;
        const QList<TWRules> expected {
            TWRules(QStringLiteral("Argent Dawn"), 0, 4),
            TWRules(QStringLiteral("Kil'jaeden"), 8, 2, QStringLiteral("file:///home/user/alert%20me.sh")),
            TWRules(QStringLiteral("Stormrage"), 7, 0),
        };
        // The external writer's three rules must match field for field, including the script URL.
        EXPECT_EQ(*rules, expected) << format;

        const auto empty = TWRules::rulesFromArchive(fixture("empty", format));
        ASSERT_TRUE(empty) << format;
        EXPECT_TRUE(empty->isEmpty());

        // Absent integers read as 0, an absent script key as no script.
        const auto bare = TWRules::rulesFromArchive(fixture("bare_rule", format));
        ASSERT_TRUE(bare) << format;
        EXPECT_EQ(*bare, QList<TWRules> { TWRules(QStringLiteral("Aegwynn"), 0, 0) });
    }
}

TEST(TWRules, RefusesArchivesThatAreNotRuleLists)
{
    // Both fixtures exist only in binary form; each must be refused with an error message.
    for (const char *name : { "not_a_list", "foreign_element" }) {
        QString error;
        EXPECT_FALSE(TWRules::rulesFromArchive(fixture(name, "binary"), &error)) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
    }
    // Starts from the keyed object of a valid rule and changes one value, so only initWithCoder's
    // type and range checks are tested.
    KeyedArchive::Object wrongKinds = TWRules(QStringLiteral("A"), 0, 0).encodeWithCoder();
    // A string where an integer is expected must make decoding fail.
    wrongKinds.values.insert(QStringLiteral("customReason"), QStringLiteral("zero"));
    EXPECT_FALSE(TWRules::initWithCoder(wrongKinds));
    KeyedArchive::Object tooWide = TWRules(QStringLiteral("A"), 0, 0).encodeWithCoder();
    // 1 << 40 lies beyond the 32-bit int range of a code, so it must be refused rather than cut
    // down.
    tooWide.values.insert(QStringLiteral("customAction"), qint64(1) << 40);
    EXPECT_FALSE(TWRules::initWithCoder(tooWide));
    // Bytes that are not a plist at all are refused as well.
    EXPECT_FALSE(TWRules::rulesFromArchive(QByteArray("garbage")));
}

TEST(RuleMatcher, FiringTable)
{
    const QString server = QStringLiteral("Argent Dawn");
    // Each row builds one rule with that reason and checks whether it fires for previousLoad to
    // newLoad. For example, reason 7 fires from Down to High but not from Unknown to Down, and
    // codes 1, 6, -1 and 9 never fire.
    const struct {
        int reason;
        Load::Code newLoad;
        Load::Code previousLoad;
        bool fires;
    } cases[] = {
        { 0, Load::Down, Load::Medium, true },
        { 0, Load::High, Load::Down, true },
        { 0, Load::Medium, Load::Medium, false },
        { 2, Load::Low, Load::Down, true },
        { 2, Load::Medium, Load::Low, false },
        { 3, Load::Medium, Load::Queued, true },
        { 3, Load::High, Load::Medium, false },
        { 4, Load::High, Load::Down, true },
        { 4, Load::Queued, Load::High, false },
        { 5, Load::Queued, Load::High, true },
        { 5, Load::High, Load::Queued, false },
        { 7, Load::High, Load::Down, true },
        { 7, Load::Low, Load::Medium, false },
        { 7, Load::Down, Load::Unknown, false },
        { 8, Load::Down, Load::Medium, true },
        { 8, Load::Low, Load::Down, false },
        { 1, Load::High, Load::Down, false },
        { 6, Load::Down, Load::High, false },
        { -1, Load::Down, Load::High, false },
        { 9, Load::Down, Load::High, false },
    };
    for (const auto &c : cases) {
        // firings returns one entry per firing rule, carrying the rule and the load it fired for,
        // which must be the new load.
        const auto fired = RuleMatcher::firings({ TWRules(server, c.reason, 4) }, server, c.newLoad, c.previousLoad);
        ASSERT_EQ(fired.size(), c.fires ? 1 : 0)
            << "reason " << c.reason << " new " << c.newLoad << " previous " << c.previousLoad;
        if (c.fires) {
            EXPECT_EQ(fired.first().load, c.newLoad);
        }
    }
}

TEST(RuleMatcher, ListOrderAndExactNames)
{
    // Names must match exactly and case-sensitively, so the lowercase copy and Stormrage never
    // fire.
    const QList<TWRules> rules {
        TWRules(QStringLiteral("Argent Dawn"), 0, 0),
        TWRules(QStringLiteral("argent dawn"), 0, 1),
        TWRules(QStringLiteral("Stormrage"), 0, 1),
        TWRules(QStringLiteral("Argent Dawn"), 4, 2, QStringLiteral("file:///s")),
        TWRules(QStringLiteral("Argent Dawn"), 7, 4),
        TWRules(QStringLiteral("Argent Dawn"), 0, 3),
        TWRules(QStringLiteral("Argent Dawn"), 8, 4),
    };
    // From Down to High, entries 0 and 5 (any change), 3 (to heavy) and 4 (comes online) fire in
    // list order, and 6 (goes offline) does not.
    const auto fired = RuleMatcher::firings(rules, QStringLiteral("Argent Dawn"), Load::High, Load::Down);
    ASSERT_EQ(fired.size(), 4);
    EXPECT_EQ(fired.at(0).rule, rules.at(0));
    EXPECT_EQ(fired.at(1).rule, rules.at(3));
    EXPECT_EQ(fired.at(2).rule, rules.at(4));
    EXPECT_EQ(fired.at(3).rule, rules.at(5));
    for (const auto &f : fired)
        EXPECT_EQ(f.load, Load::High);

    // From Medium to Down, entries 0, 5 and 6 fire, with the offline rule last.
    const auto offline = RuleMatcher::firings(rules, QStringLiteral("Argent Dawn"), Load::Down, Load::Medium);
    ASSERT_EQ(offline.size(), 3);
    EXPECT_EQ(offline.at(2).rule, rules.at(6));
    // A null server name matches no rule.
    EXPECT_TRUE(RuleMatcher::firings(rules, QString(), Load::Down, Load::Medium).isEmpty());
}
