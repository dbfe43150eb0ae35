// The rule check of the controller: which stored rules fire for a load change, in which order,
// with which load, and where the rule list comes from.

#include "AlertsFixture.h"

#include "Preferences.h"
#include "TWController.h"
#include "UserDefaults.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

const QString kServer = QStringLiteral("Argent Dawn");
constexpr int kAlert = TWRules::DisplayAlert;

QString reached(const QString &load)
{
    return QStringLiteral("Argent Dawn has reached a %1 load").arg(load);
}

class RuleCheck : public ::testing::Test {
protected:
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

TEST_F(RuleCheck, FiringTableAgainstNewAndPreviousLoad)
{
    const struct {
        int reason;
        int newLoad;
        int previousLoad;
        QString expected; // the alert text, empty when nothing fires
    } cases[] = {
        { TWRules::ChangesLoad, 0, 2, reached(QStringLiteral("Down")) },
        { TWRules::ChangesLoad, 4, 3, reached(QStringLiteral("Max (Queued)")) },
        { TWRules::ChangesToLight, 1, 0, reached(QStringLiteral("Low")) },
        { TWRules::ChangesToLight, 2, 1, QString() },
        { TWRules::ChangesToMedium, 2, 3, reached(QStringLiteral("Medium")) },
        { TWRules::ChangesToHeavy, 3, 0, reached(QStringLiteral("High")) },
        { TWRules::ChangesToHeavy, 4, 3, QString() },
        { TWRules::BecomesQueued, 4, 2, reached(QStringLiteral("Max (Queued)")) },
        { TWRules::BecomesQueued, 3, 4, QString() },
        { TWRules::ComesOnline, 3, 0, reached(QStringLiteral("High")) },
        { TWRules::ComesOnline, 1, 2, QString() },
        { TWRules::GoesOffline, 0, 2, reached(QStringLiteral("Down")) },
        { TWRules::GoesOffline, 1, 0, QString() },
        // divider positions, the blank record and codes past the pop-up never fire
        { 1, 3, 0, QString() },
        { 6, 0, 3, QString() },
        { -1, 0, 3, QString() },
        { 9, 0, 3, QString() },
        // an unchanged load fires nothing, whatever the rule
        { TWRules::ChangesLoad, 2, 2, QString() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "reason " << c.reason << ", " << c.previousLoad << " -> " << c.newLoad);
        storeRules({ TWRules(kServer, c.reason, kAlert) });
        const auto before = m_presenter.alerts().size();
        m_controller.checkRules(kServer, c.newLoad, c.previousLoad);
        const QStringList fired = alertTexts().mid(before);
        if (c.expected.isEmpty())
            EXPECT_TRUE(fired.isEmpty()) << fired.join(QLatin1Char('|')).toStdString();
        else
            EXPECT_EQ(fired, QStringList { c.expected });
    }
}

TEST_F(RuleCheck, RulesOfOneServerFireInListOrderAndNamesAreExact)
{
    // From 0 to 3: "Changes Load", "Comes Online" and "Changes to a Heavy Load" of this server fire,
    // two rules with the same reason both fire, other servers and other letter cases do not.
    ActionLog log;
    LoggingPresenter presenter(log);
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
    m_controller.checkRules(kServer, 3, 0);
    EXPECT_EQ(log.lines(),
        (QStringList { QStringLiteral("heavy"), QStringLiteral("alert: ") + reached(QStringLiteral("High")),
            QStringLiteral("beep"), QStringLiteral("changes") }));

    // A name the feed spells differently fires nothing at all.
    const auto lines = log.lines().size();
    m_controller.checkRules(QStringLiteral("ARGENT DAWN"), 0, 3);
    EXPECT_EQ(log.lines().size(), lines);
}

TEST_F(RuleCheck, NoOrUnreadableStoredRulesFireNothing)
{
    m_controller.checkRules(kServer, 0, 2);
    UserDefaults::standard().setObject(QStringLiteral("Rules"), QByteArray("not a keyed archive"));
    m_controller.checkRules(kServer, 0, 2);
    UserDefaults::standard().setObject(QStringLiteral("Rules"), QStringLiteral("a text, not data"));
    m_controller.checkRules(kServer, 0, 2);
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
    m_controller.createStatusItem();
    m_controller.parseDocument(feed(QStringLiteral("Low")));

    Preferences preferences(UserDefaults::standard());
    QVariantMap displayed = preferences.displayedValues();
    displayed.insert(QStringLiteral("Rules"), QVariant::fromValue(QList<TWRules> { first, added }));
    preferences.setDisplayedValues(displayed);

    // Edited but not applied: nothing new fires.
    m_controller.parseDocument(feed(QStringLiteral("Medium")));
    EXPECT_EQ(m_presenter.beeps(), 0);

    preferences.commitDisplayedValues();
    m_controller.parseDocument(feed(QStringLiteral("High")));
    EXPECT_EQ(m_presenter.beeps(), 1) << "the applied rule fires without a restart";

    // A revert to defaults that is not applied leaves the stored rules as they are.
    preferences.revertToDefault(nullptr);
    m_controller.parseDocument(feed(QStringLiteral("Low")));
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
    m_controller.createStatusItem();
    m_controller.parseDocument(feed(QStringLiteral("Low"), QStringLiteral("Offline")));
    EXPECT_TRUE(m_presenter.alerts().isEmpty()) << "new servers fire nothing";

    m_controller.parseDocument(feed(QStringLiteral("Medium"), QStringLiteral("Online")));
    EXPECT_EQ(alertTexts(),
        (QStringList { reached(QStringLiteral("Medium")), QStringLiteral("Aegwynn has reached a Low load") }));
}
