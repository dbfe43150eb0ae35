// The real tarnwick reading the Game Data API itself (a stand-in of it on 127.0.0.1), read over
// D-Bus like a desktop panel: the menu from the API's realms, the stale line while the API fails,
// the API's pause honoured whatever the player clicks, and the secret nowhere but the keychain.
// Runs on a private session bus with an unlocked gnome-keyring (with_secret_service.sh).

#include "platform/FriendsKeychain.h"
#include "tests/e2e/E2eHarness.h"
#include "tests/live/FakeBattleNet.h"
#include "tests/live/QtTestPrinters.h"

#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

const QByteArray kSecret = "e2e-secret-7f3a9c";

class DirectEndToEnd : public TarnwickSessionTest {
protected:
    // The secret as the preferences store it: in the keychain, account "api:" and the client ID.
    bool storeSecret()
    {
        FriendsKeychain keychain;
        bool done = false;
        bool ok = false;
        QEventLoop loop;
        QObject::connect(&keychain, &FriendsKeychain::written, &loop, [&](const QString &, bool written) {
            done = true;
            ok = written;
            loop.quit();
        });
        keychain.add(QStringLiteral("api:test-client"), QString::fromLatin1(kSecret));
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        if (!done)
            loop.exec();
        return ok;
    }

    int idOf(const DBusMenuNode &menu, const QString &label)
    {
        const DBusMenuNode *item = menu.find(label);
        return item ? item->id : -1;
    }

    // The "Updated ..." line, the menu's second item.
    static QString updatedLine(const DBusMenuNode &menu) { return menu.visibleChildren().value(1).label; }

    // Clicks "Refresh" and waits until the application logged one more API reading (good or not).
    bool refreshAndWait(const DBusMenuReader &reader, int *readings)
    {
        const auto menu = reader.layout();
        if (!menu || !reader.click(idOf(*menu, QStringLiteral("Refresh"))))
            return false;
        const QRegularExpression reading(QStringLiteral("API reading"));
        for (int waited = 0; waited < 30000; waited += 100) {
            const int now = int(m_session.tarnwick()->output().count(QStringLiteral("API reading")));
            if (now > *readings) {
                *readings = now;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    int requests(const FakeBattleNet &fake) const { return fake.tokenRequests() + int(fake.searchLog().size()); }
};

} // namespace

TEST_F(DirectEndToEnd, MenuFromTheApiStaleLineAndRetryAfter)
{
    if (qEnvironmentVariableIsEmpty("TARNWICK_TEST_KEYRING_PID"))
        GTEST_SKIP() << "needs the keyring of with_secret_service.sh";
    FakeBattleNet fake;
    fake.setCredentials("test-client", kSecret);
    fake.setPages(QStringLiteral("us"),
        { battleNetAnswer(QStringLiteral("connected-realm-us-page1.json")),
            battleNetAnswer(QStringLiteral("connected-realm-us-page2.json")) });
    ASSERT_TRUE(storeSecret());
    ASSERT_TRUE(m_session.writeSettings({ { QStringLiteral("RealmDataSource"), QStringLiteral("api") },
        { QStringLiteral("APIClientID"), QStringLiteral("test-client") },
        { QStringLiteral("APIBaseURL"), fake.baseUrl() }, { QStringLiteral("APITokenURL"), fake.tokenUrl() } }));
    QString error;
    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();
    const DBusMenuReader reader = m_session.menu();

    // ---- the menu from the API's realms: one token, both pages ----
    const auto built = reader.waitForLayout(
        [](const DBusMenuNode &menu) {
            return menu.find(QStringLiteral("Pacific")) && menu.find(QStringLiteral("Quit"));
        },
        60000);
    ASSERT_TRUE(built) << m_session.tarnwick()->output().toStdString();
    EXPECT_TRUE(built->find(QStringLiteral("Oceanic")));
    EXPECT_EQ(fake.tokenRequests(), 1);
    EXPECT_EQ(fake.searchLog(), QStringList({ QStringLiteral("us 1 token-1"), QStringLiteral("us 2 token-1") }));
    int readings = int(m_session.tarnwick()->output().count(QStringLiteral("API reading")));

    // ---- the token ended early: a new one, the reading goes on ----
    fake.revokeTokens();
    ASSERT_TRUE(refreshAndWait(reader, &readings));
    EXPECT_EQ(fake.tokenRequests(), 2);
    EXPECT_EQ(fake.searchLog().mid(2),
        QStringList(
            { QStringLiteral("us 1 token-1"), QStringLiteral("us 1 token-2"), QStringLiteral("us 2 token-2") }));
    EXPECT_FALSE(updatedLine(*reader.layout()).contains(QStringLiteral("not refreshed")));

    // ---- a 429 with Retry-After: the stale line, and nothing sent inside the pause ----
    fake.queueSearchTrouble({ 429, R"({"code":429})", "4" });
    ASSERT_TRUE(refreshAndWait(reader, &readings));
    const auto stale = reader.waitForLayout(
        [](const DBusMenuNode &menu) { return updatedLine(menu).contains(QStringLiteral("(not refreshed since")); },
        10000);
    ASSERT_TRUE(stale);
    EXPECT_TRUE(stale->find(QStringLiteral("Pacific"))) << "the last good realms stay";
    const int sent = requests(fake);
    ASSERT_TRUE(refreshAndWait(reader, &readings));
    ASSERT_TRUE(refreshAndWait(reader, &readings));
    EXPECT_EQ(requests(fake), sent) << "no request inside Retry-After";
    EXPECT_TRUE(m_session.tarnwick()->output().contains(QStringLiteral("paused after HTTP 429")));

    // ---- after the pause a 500: still stale; then the API answers again ----
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    fake.queueSearchTrouble({ 500, R"({"code":500})", {} });
    ASSERT_TRUE(refreshAndWait(reader, &readings));
    EXPECT_GT(requests(fake), sent);
    EXPECT_TRUE(updatedLine(*reader.layout()).contains(QStringLiteral("(not refreshed since")));
    ASSERT_TRUE(refreshAndWait(reader, &readings));
    const auto fresh = reader.waitForLayout(
        [](const DBusMenuNode &menu) { return !updatedLine(menu).contains(QStringLiteral("not refreshed")); }, 10000);
    EXPECT_TRUE(fresh);

    // ---- the secret: in the keychain only ----
    m_session.stopTarnwick();
    QFile settings(m_session.settingsPath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains(kSecret));
    EXPECT_FALSE(m_session.tarnwick()->output().toLatin1().contains(kSecret));
    EXPECT_FALSE(m_session.tarnwick()->output().contains(QStringLiteral("token-")));
}
