// A laptop that wakes and a network that returns, as the real application meets them: stand-ins
// for logind and NetworkManager on a private system bus send the signals, and the menu read over
// dbusmenu must show the feed's new time within seconds, long before the 60-s timer would.

#include "tests/e2e/E2eHarness.h"
#include "tests/e2e/SystemBusStandIns.h"
#include "tests/fakes/FeedDocument.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QList<FeedRealm> feed()
{
    return { { QStringLiteral("united states"),
        { { QStringLiteral("Aegwynn"), QStringLiteral("PVP"), QStringLiteral("Medium"),
            QStringLiteral("Online") } } } };
}

// The feed's "updated" attribute for minute m past 14:00, and the menu's title for it.
QByteArray feedAt(int minute)
{
    return feedXml(feed(), QStringLiteral("Fri, 4 Dec 2026 14:%1:00 +0000").arg(minute, 2, 10, QLatin1Char('0')));
}
QString titleAt(int minute)
{
    return QStringLiteral("Updated Fri, Dec 4, 2026 02:%1 PM").arg(minute, 2, 10, QLatin1Char('0'));
}

int feedRequests(const TestProcess &server)
{
    return int(server.output().count(QRegularExpression(QStringLiteral("GET /tarnwick/us\\.xml"))));
}

class WakeEndToEnd : public TarnwickSessionTest { };

} // namespace

TEST_F(WakeEndToEnd, SleepEndAndNetworkReturnRefreshAtOnceAtMostEveryTenSeconds)
{
    QString error;
    SystemBusStandIns system;
    if (!system.start(&error))
        GTEST_SKIP() << error.toStdString();
    ASSERT_TRUE(m_session.writeFeed(QStringLiteral("us"), feedAt(3)));
    ASSERT_TRUE(m_session.startServer(&error)) << error.toStdString();
    ASSERT_TRUE(m_session.writeSettings());
    QElapsedTimer sinceStart;
    sinceStart.start();
    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();
    const DBusMenuReader reader = m_session.menu();
    const auto shows = [&](int minute) {
        return [minute](const DBusMenuNode &m) { return m.childLabels().contains(titleAt(minute)); };
    };
    ASSERT_TRUE(reader.waitForLayout(shows(3), 60000)) << "no first build";
    // The application follows NetworkManager through Qt's backend, not some other source.
    ASSERT_TRUE(m_session.tarnwick()->waitForOutput(
        QRegularExpression(QStringLiteral("network information from \"?networkmanager")), 10000))
        << "the NetworkManager backend was not loaded";

    // ---- the end of sleep: a fetch at once ----
    ASSERT_TRUE(m_session.writeFeed(QStringLiteral("us"), feedAt(5)));
    system.prepareForSleep(true);
    system.setNetworkState(SystemBusStandIns::kDisconnected, SystemBusStandIns::kConnectivityNone);
    system.prepareForSleep(false);
    QElapsedTimer sinceWake;
    sinceWake.start();
    ASSERT_TRUE(reader.waitForLayout(shows(5), 8000)) << "no refresh after the end of sleep";

    // ---- the network returns two seconds later, and flaps: one more fetch, once 10 s are over ----
    ASSERT_TRUE(m_session.writeFeed(QStringLiteral("us"), feedAt(7)));
    QThread::msleep(2000);
    for (int flap = 0; flap < 2; ++flap) {
        system.setNetworkState(SystemBusStandIns::kConnecting, SystemBusStandIns::kConnectivityNone);
        system.setNetworkState(SystemBusStandIns::kConnectedGlobal, SystemBusStandIns::kConnectivityFull);
        system.setNetworkState(SystemBusStandIns::kDisconnected, SystemBusStandIns::kConnectivityNone);
    }
    system.setNetworkState(SystemBusStandIns::kConnectedGlobal, SystemBusStandIns::kConnectivityFull);
    ASSERT_TRUE(reader.waitForLayout(shows(7), 20000)) << "no refresh after the network's return";
    const qint64 spacing = sinceWake.elapsed();
    EXPECT_GE(spacing, 9500) << "the network's return refreshed sooner than 10 s after the wake-up";
    ASSERT_TRUE(m_session.tarnwick()->waitForOutput(
        QRegularExpression(QStringLiteral("refresh after the network's return joins the one already due")), 5000));

    // The start, the wake-up and one for the whole burst of network changes; the 60-s timer has
    // not fired yet, or this count would include it.
    QThread::msleep(1500);
    if (sinceStart.elapsed() < 55000) {
        EXPECT_EQ(feedRequests(*m_session.server()), 3) << m_session.server()->output().toStdString();
    }

    // Connectivity between local states brings nothing new; the timer still runs as before.
    const int before = feedRequests(*m_session.server());
    system.setNetworkState(SystemBusStandIns::kConnecting, SystemBusStandIns::kConnectivityNone);
    QThread::msleep(1000);
    if (sinceStart.elapsed() < 55000) {
        EXPECT_EQ(feedRequests(*m_session.server()), before);
    }
}
