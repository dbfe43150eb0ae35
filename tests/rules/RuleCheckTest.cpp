/*
 * Tests RuleCheck::check by handing it a RecordingSink. check passes each rule that fires for the
 * given server and load change to performAction, in list order. It also stops early once the sink
 * reports itself abandoned.
 */
#include "core/RuleCheck.h"
#include "core/RuleActionSink.h"

#include <gtest/gtest.h>

namespace {

const QString kServer = QStringLiteral("Argent Dawn");

// Records each action it is handed; abandons itself after a given number of actions.
class RecordingSink final : public RuleActionSink {
public:
    // A negative abandonAfter, the default, means the sink never reports itself abandoned.
    explicit RecordingSink(int abandonAfter = -1)
        : m_abandonAfter(abandonAfter)
    {
    }
    // With abandonAfter 0 the sink is abandoned before any action, so check must ask before the
    // first call as well.
    bool isAbandoned() const override { return m_abandonAfter >= 0 && m_performed.size() >= m_abandonAfter; }
    void performAction(const TWRules &rule, Load::Code load) override { m_performed.append({ rule, load }); }

    struct Performed {
        TWRules rule;
        Load::Code load;
    };
    QList<Performed> m_performed;

private:
    qsizetype m_abandonAfter;
};

// For a change from Down to High on kServer, entries 0 (any change), 2 (to heavy) and 4 (comes
// online) fire. Entry 1 names another server, and entry 3 only fires when the server goes offline.
const QList<TWRules> kRules {
    TWRules(kServer, TWRules::ChangesLoad, TWRules::DisplayAlert),
    TWRules(QStringLiteral("Stormrage"), TWRules::ChangesLoad, TWRules::PlaySound),
    TWRules(kServer, TWRules::ChangesToHeavy, TWRules::Notify),
    TWRules(kServer, TWRules::GoesOffline, TWRules::PlaySound),
    TWRules(kServer, TWRules::ComesOnline, TWRules::LaunchGame),
};

} // namespace

TEST(RuleCheckSink, HandsFiringRulesToTheSinkInListOrder)
{
    RecordingSink sink;
    // Each performed load must be the new load, High, never the previous one.
    RuleCheck::check(kRules, kServer, Load::High, Load::Down, sink);
    ASSERT_EQ(sink.m_performed.size(), 3);
    EXPECT_EQ(sink.m_performed.at(0).rule, kRules.at(0));
    EXPECT_EQ(sink.m_performed.at(1).rule, kRules.at(2));
    EXPECT_EQ(sink.m_performed.at(2).rule, kRules.at(4));
    for (const auto &performed : sink.m_performed)
        EXPECT_EQ(performed.load, Load::High);
}

TEST(RuleCheckSink, StopsOnceTheSinkIsAbandoned)
{
    const struct {
        int abandonAfter;
        qsizetype performed;
    } cases[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 } };
    for (const auto &c : cases) {
        RecordingSink sink(c.abandonAfter);
        RuleCheck::check(kRules, kServer, Load::High, Load::Down, sink);
        EXPECT_EQ(sink.m_performed.size(), c.performed) << "abandoned after " << c.abandonAfter;
    }
}

TEST(RuleCheckSink, SameLoadOrOtherServerPerformsNothing)
{
    RecordingSink sink;
    // An unchanged load, a server no rule names and an empty rule list must each reach the sink
    // with nothing.
    RuleCheck::check(kRules, kServer, Load::Medium, Load::Medium, sink);
    RuleCheck::check(kRules, QStringLiteral("Kazzak"), Load::High, Load::Down, sink);
    RuleCheck::check({}, kServer, Load::High, Load::Down, sink);
    EXPECT_TRUE(sink.m_performed.isEmpty());
}
