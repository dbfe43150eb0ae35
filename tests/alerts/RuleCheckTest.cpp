// The rule check of the controller: which stored rules fire for a load change, in which order,
// with which load, and where the rule list comes from.

#include "tests/alerts/AlertsFixture.h"

#include "app/TWController.h"
#include "core/Preferences.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <gtest/gtest.h>
#include <thread>

namespace {

const QString kServer = QStringLiteral("Argent Dawn");
constexpr int kAlert = TWRules::DisplayAlert;

QString reached(const QString &load)
{
    return QStringLiteral("Argent Dawn has reached a %1 load").arg(load);
}

class RuleCheck : public ::testing::Test {
protected:
    RuleCheck() { m_controller.setAlertPresenter(&m_presenter); }

    void SetUp() override { clearStoredRules(); }
    void TearDown() override { clearStoredRules(); }

    QStringList alertTexts() const
    {
        QStringList texts;
        for (const AlertRequest &alert : m_presenter.alerts())
            texts.append(alert.message);
        return texts;
    }

    FakeAlertPresenter m_presenter;
    TWController m_controller;
};

} // namespace

// Which reasons match which changes is the rule matcher's table; here only that the controller
// acts on a match, with the new load's text.
TEST_F(RuleCheck, AMatchingChangeFires)
{
    storeRules({ TWRules(kServer, TWRules::BecomesQueued, kAlert) });
    m_controller.ruleAlerts().checkRules(kServer, Load::Queued, Load::Medium);
    EXPECT_EQ(alertTexts(), QStringList { reached(QStringLiteral("Max (Queued)")) });
}

TEST_F(RuleCheck, RulesOfOneServerFireInListOrderAndNamesAreExact)
{
    // From 0 to 3: "Changes Load", "Comes Online" and "Changes to a Heavy Load" of this server fire,
    // two rules with the same reason both fire, other servers and other letter cases do not.
    ActionLog log;
    LoggingPresenter presenter(log);
    m_controller.setAlertPresenter(&presenter);
    storeRules({
        TWRules(kServer, TWRules::ChangesToHeavy, TWRules::RunScript, log.loggingScript(QStringLiteral("heavy"))),
        TWRules(QStringLiteral("argent dawn"), TWRules::ChangesLoad, TWRules::PlaySound),
        TWRules(kServer, TWRules::ChangesLoad, kAlert),
        TWRules(QStringLiteral("Stormrage"), TWRules::ChangesLoad, kAlert),
        TWRules(kServer, TWRules::GoesOffline, kAlert),
        TWRules(kServer, TWRules::ComesOnline, TWRules::PlaySound),
        TWRules(kServer, TWRules::ChangesLoad, TWRules::RunScript, log.loggingScript(QStringLiteral("changes"))),
        TWRules(QStringLiteral("Argent Dawn "), TWRules::ChangesLoad, kAlert),
    });
    m_controller.ruleAlerts().checkRules(kServer, Load::High, Load::Down);
    EXPECT_EQ(log.lines(),
        (QStringList { QStringLiteral("heavy"), QStringLiteral("alert: ") + reached(QStringLiteral("High")),
            QStringLiteral("beep"), QStringLiteral("changes") }));

    // A name the feed spells differently fires nothing at all.
    const auto lines = log.lines().size();
    m_controller.ruleAlerts().checkRules(QStringLiteral("ARGENT DAWN"), Load::Down, Load::High);
    EXPECT_EQ(log.lines().size(), lines);
}

TEST_F(RuleCheck, NoOrUnreadableStoredRulesFireNothing)
{
    m_controller.ruleAlerts().checkRules(kServer, Load::Down, Load::Medium);
    UserDefaults::standard().setObject(QStringLiteral("Rules"), QByteArray("not a keyed archive"));
    m_controller.ruleAlerts().checkRules(kServer, Load::Down, Load::Medium);
    UserDefaults::standard().setObject(QStringLiteral("Rules"), QStringLiteral("a text, not data"));
    m_controller.ruleAlerts().checkRules(kServer, Load::Down, Load::Medium);
    EXPECT_TRUE(m_presenter.alerts().isEmpty());
    EXPECT_EQ(m_presenter.beeps(), 0);
}

TEST_F(RuleCheck, RuleCommittedDuringTheRunFiresAtTheNextRefresh)
{
    const TWRules first(kServer, TWRules::GoesOffline, kAlert);
    const TWRules added(kServer, TWRules::ChangesLoad, TWRules::PlaySound);
    storeRules({ first });
    auto feed = [](const QString &load) {
        return QStringLiteral("<?xml version=\"1.0\"?><servers updated=\"Fri, 4 Dec 2026 14:03:00 +0000\">"
                              "<realm timezone=\"united states\"><server><name>Argent Dawn</name><type>RP</type>"
                              "<load>%1</load><status>Online</status></server></realm></servers>")
            .arg(load)
            .toUtf8();
    };
    m_controller.statusMenu().createStatusItem();
    m_controller.refresh().refreshWith(feed(QStringLiteral("Low")));

    Preferences preferences(UserDefaults::standard());
    QVariantMap displayed = preferences.displayedValues();
    displayed.insert(QStringLiteral("Rules"), QVariant::fromValue(QList<TWRules> { first, added }));
    preferences.setDisplayedValues(displayed);

    // Edited but not applied: nothing new fires.
    m_controller.refresh().refreshWith(feed(QStringLiteral("Medium")));
    EXPECT_EQ(m_presenter.beeps(), 0);

    preferences.commitDisplayedValues();
    m_controller.refresh().refreshWith(feed(QStringLiteral("High")));
    EXPECT_EQ(m_presenter.beeps(), 1) << "the applied rule fires without a restart";

    // A revert to defaults that is not applied leaves the stored rules as they are.
    preferences.revertToDefault(nullptr);
    m_controller.refresh().refreshWith(feed(QStringLiteral("Low")));
    EXPECT_EQ(m_presenter.beeps(), 2);
}

TEST_F(RuleCheck, FeedReadingsFireOnlyForChangedKnownServers)
{
    // The parser's side of the contract: a server seen for the first time fires nothing; at the next
    // reading its previous load is the one it was created with.
    storeRules({ TWRules(kServer, TWRules::ChangesLoad, kAlert), TWRules(QStringLiteral("Alleria"), 0, kAlert),
        TWRules(QStringLiteral("Aegwynn"), TWRules::ComesOnline, kAlert) });
    auto feed = [](const QString &argentDawn, const QString &aegwynnStatus) {
        return QStringLiteral(
            "<?xml version=\"1.0\"?><servers updated=\"Fri, 4 Dec 2026 14:03:00 +0000\">"
            "<realm timezone=\"united states\">"
            "<server><name>Argent Dawn</name><type>RP</type><load>%1</load><status>Online</status></server>"
            "<server><name>Alleria</name><type>Normal</type><load>High</load><status>Online</status></server>"
            "<server><name>Aegwynn</name><type>PVP</type><load>Low</load><status>%2</status></server>"
            "</realm></servers>")
            .arg(argentDawn, aegwynnStatus)
            .toUtf8();
    };
    m_controller.statusMenu().createStatusItem();
    m_controller.refresh().refreshWith(feed(QStringLiteral("Low"), QStringLiteral("Offline")));
    EXPECT_TRUE(m_presenter.alerts().isEmpty()) << "new servers fire nothing";

    m_controller.refresh().refreshWith(feed(QStringLiteral("Medium"), QStringLiteral("Online")));
    EXPECT_EQ(alertTexts(),
        (QStringList { reached(QStringLiteral("Medium")), QStringLiteral("Aegwynn has reached a Low load") }));
}

// A refresh read on another thread, as the worker reads it: the menu shows a load change before
// the change's alert is shown, and the refresh ends only after the alert.
TEST_F(RuleCheck, TheMenuShowsAChangeBeforeItsAlertAndTheRefreshEndsAfterIt)
{
    storeRules({ TWRules(kServer, TWRules::ChangesLoad, kAlert) });
    auto feed = [](const QString &load) {
        return QStringLiteral("<?xml version=\"1.0\"?><servers updated=\"Fri, 4 Dec 2026 14:03:00 +0000\">"
                              "<realm timezone=\"united states\"><server><name>Argent Dawn</name><type>RP</type>"
                              "<load>%1</load><status>Online</status></server></realm></servers>")
            .arg(load)
            .toUtf8();
    };
    StatusMenu &statusMenu = m_controller.statusMenu();
    statusMenu.createStatusItem();
    m_controller.refresh().refreshWith(feed(QStringLiteral("Low")));
    ASSERT_TRUE(statusMenu.firstRun());

    // Each event with what the server's item shows at that moment; all on the UI thread.
    QStringList events;
    auto shown = [&statusMenu] {
        const QAction *group = StatusMenu::itemWithTitle(statusMenu.menu(), QStringLiteral("United States"));
        const QAction *item = group ? StatusMenu::itemWithTitle(group->menu(), kServer) : nullptr;
        return item ? item->toolTip() : QStringLiteral("(no item)");
    };
    class ObservingPresenter : public FakeAlertPresenter {
    public:
        explicit ObservingPresenter(std::function<void()> seen)
            : m_seen(std::move(seen))
        {
        }
        int runModal(const AlertRequest &request) override
        {
            m_seen();
            return FakeAlertPresenter::runModal(request);
        }

    private:
        std::function<void()> m_seen;
    } presenter([&] { events << QStringLiteral("alert: ") + shown(); });
    m_controller.setAlertPresenter(&presenter);
    QObject::connect(
        &statusMenu, &StatusMenu::loadChanged, &statusMenu, [&](const QString &name, int previous, int load) {
            events << QStringLiteral("change %1 %2->%3: ").arg(name).arg(previous).arg(load) + shown();
        });
    QObject::connect(&m_controller, &TWController::parseFinished, &m_controller,
        [&] { events << QStringLiteral("end: ") + shown(); });

    std::thread reader(
        [this, document = feed(QStringLiteral("High"))] { m_controller.refresh().refreshWith(document); });
    const bool ended = waitUntil([&] { return events.size() >= 3; });
    reader.join();
    ASSERT_TRUE(ended) << events.join(QStringLiteral(" | ")).toStdString();
    const QString high = QStringLiteral("RP Server with a High Population");
    EXPECT_EQ(events,
        (QStringList { QStringLiteral("change Argent Dawn 1->3: ") + high, QStringLiteral("alert: ") + high,
            QStringLiteral("end: ") + high }));
    EXPECT_FALSE(m_controller.refresh().busy());
}
