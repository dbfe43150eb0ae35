/*
 * Tests how TrayStatus builds the tray's tooltip and menu texts from noted server loads and the
 * history of feed fetches, and tests its plain-text escaping of feed names. Each case starts a
 * fresh status in a zone one hour east of UTC. It notes the same servers, replays one fetch
 * history, and compares toolTip(), updatedSuffix() and notAvailableLine(). The escaping test
 * accepts either the text unchanged, or markup that Qt renders back to the same text.
 */
#include "core/TrayStatus.h"

#include <QTextDocument>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// A fixed offset of 3600 s, so the UTC instants below show one hour later: 19:04 UTC becomes 08:04
// PM.
const QTimeZone kZone(3600);
// 08:04 PM, 08:06 PM and 08:09 PM in the tray's zone.
const QDateTime kFeedTime(QDate(2026, 12, 5), QTime(19, 4), QTimeZone::utc());
const QDateTime kGoodFetch(QDate(2026, 12, 5), QTime(19, 6), QTimeZone::utc());
const QDateTime kFirstFailure(QDate(2026, 12, 5), QTime(19, 9), QTimeZone::utc());
// The caller passes this updated line in, and the expected tooltips carry it unchanged as their
// second line.
const QString kUpdated = QStringLiteral("Updated Sat, Dec 5, 2026 08:04 PM");

} // namespace

TEST(TrayStatus, TooltipAndMenuTextsInEachState)
{
    // The fetch histories replayed on each status; GoodAgain ends in a success after a failure.
    enum class Fetches { NoneYet, Good, FailingAfterGood, FailingFromStart, GoodAgain };
    // With built false, the expected tooltip is the application name over the not-available line.
    // With built true, it is the default server's line over kUpdated, and a third line is added
    // only while fetches fail after a good one.
    const struct {
        const char *label;
        Fetches fetches;
        bool built;
        QString defaultServer;
        QString toolTip;
        QString suffix;
        QString notAvailable;
    } cases[] = {
        { "first fetch under way", Fetches::NoneYet, false, QString(),
            QStringLiteral("Tarnwick\nRealm status not available yet"), QString(),
            QStringLiteral("Realm status not available yet") },
        { "first fetches failing", Fetches::FailingFromStart, false, QString(),
            QStringLiteral("Tarnwick\nRealm status not available yet (fetching has failed since 08:09 PM)"), QString(),
            QStringLiteral("Realm status not available yet (fetching has failed since 08:09 PM)") },
        { "fresh", Fetches::Good, true, QStringLiteral("Argent Dawn"),
            QStringLiteral("Argent Dawn: High (RP)\n") + kUpdated, QString(),
            QStringLiteral("Realm status not available yet") },
        { "fetches failing after a good one", Fetches::FailingAfterGood, true, QStringLiteral("Argent Dawn"),
            QStringLiteral("Argent Dawn: High (RP)\n") + kUpdated + QStringLiteral("\nnot refreshed since 08:06 PM"),
            QStringLiteral(" (not refreshed since 08:06 PM)"),
            QStringLiteral("Realm status not available yet (fetching has failed since 08:09 PM)") },
        { "good again", Fetches::GoodAgain, true, QStringLiteral("Argent Dawn"),
            QStringLiteral("Argent Dawn: High (RP)\n") + kUpdated, QString(),
            QStringLiteral("Realm status not available yet") },
        { "default server not in the feed", Fetches::Good, true, QStringLiteral("Stormrage"),
            QStringLiteral("Stormrage: not in the realm list\n") + kUpdated, QString(),
            QStringLiteral("Realm status not available yet") },
        { "a down default server", Fetches::Good, true, QStringLiteral("Aegwynn"),
            QStringLiteral("Aegwynn: Down (PVP)\n") + kUpdated, QString(),
            QStringLiteral("Realm status not available yet") },
    };
    for (const auto &c : cases) {
        // A fresh status per case, so no fetch history or noted server carries over.
        TrayStatus status(kZone);
        status.noteServer(QStringLiteral("Argent Dawn"), Load::Low, QStringLiteral("RP"));
        status.noteServer(QStringLiteral("Aegwynn"), Load::Down, QStringLiteral("PVP"));
        // A later reading replaces the earlier one.
        status.noteServer(QStringLiteral("Argent Dawn"), Load::High, QStringLiteral("RP"));
        switch (c.fetches) {
        case Fetches::NoneYet:
            break;
        case Fetches::FailingFromStart:
            // The failure time shown stays the first of the run, 19:09 UTC shown as 08:09 PM, even
            // after a second failure a minute later.
            status.fetchFailed(kFirstFailure);
            status.fetchFailed(kFirstFailure.addSecs(60)); // the first failure's time stays
            break;
        case Fetches::Good:
            status.fetchSucceeded(kGoodFetch);
            break;
        case Fetches::FailingAfterGood:
            // The stale note names the last good fetch, 19:06 UTC shown as 08:06 PM, while the
            // not-available line names the first failure after it.
            status.fetchSucceeded(kGoodFetch);
            status.fetchFailed(kFirstFailure);
            status.fetchFailed(kFirstFailure.addSecs(60));
            break;
        case Fetches::GoodAgain:
            status.fetchSucceeded(kGoodFetch.addSecs(-120));
            status.fetchFailed(kFirstFailure);
            // A success after a failure clears both the stale note and the failure time, so the
            // texts match the plain Good case.
            status.fetchSucceeded(kGoodFetch);
            break;
        }
        // Load and type come from noteServer and show as "High (RP)" or "Down (PVP)"; a default
        // server never noted reads "not in the realm list".
        EXPECT_EQ(status.toolTip(c.built, c.defaultServer, kUpdated), c.toolTip) << c.label;
        EXPECT_EQ(status.updatedSuffix(), c.suffix) << c.label;
        EXPECT_EQ(status.notAvailableLine(), c.notAvailable) << c.label;
    }
}

TEST(TrayStatus, ClearedServersAreNoLongerKnown)
{
    TrayStatus status(kZone);
    status.noteServer(QStringLiteral("Argent Dawn"), Load::Medium, QStringLiteral("RP"));
    // After clearServers the earlier reading is gone, so the default server falls back to the
    // not-in-list line.
    status.clearServers();
    EXPECT_EQ(status.toolTip(true, QStringLiteral("Argent Dawn"), kUpdated),
        QStringLiteral("Argent Dawn: not in the realm list\n") + kUpdated);
}

// A server name from the feed that looks like markup still shows as written.
TEST(TrayStatus, FeedTextsShowAsWritten)
{
    const QString texts[] = {
        QStringLiteral("Argent Dawn: High (RP)\nUpdated Sat, Dec 5, 2026 08:04 PM"),
        QStringLiteral("<b>Bold</b>: High (RP)\nUpdated unknown"),
        QStringLiteral("<img src=\"http://127.0.0.1/x.png\">: Low (PVP)"),
        QStringLiteral("Tom & Jerry <3: Low (PVP)"),
    };
    for (const QString &text : texts) {
        // shownAsPlainText may return the text untouched or as markup; both branches below require
        // that what a viewer displays equals the original.
        const QString shown = TrayStatus::shownAsPlainText(text);
        if (!Qt::mightBeRichText(shown)) {
            EXPECT_EQ(shown, text);
            continue;
        }
        QTextDocument document;
        // Rendering as HTML and reading back plain text gives what a rich-text label would
        // display. A tag or entity left unescaped would change that text and fail the comparison.
        document.setHtml(shown);
        EXPECT_EQ(document.toPlainText(), text) << text.toStdString();
    }
}
