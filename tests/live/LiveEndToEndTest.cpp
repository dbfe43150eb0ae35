/*
 * Runs the real server against the fake API and the real tray application against that server,
 * then checks the menu the application publishes. startLiveServer launches the server on a free
 * port for the us region only, with a credentials file. It reads the chosen port from the server's
 * output and waits until the us feed answers. The test then writes that URL into the session's
 * settings, starts the application and waits for its menu layout. It compares the groups and the
 * item icons, then stops both processes and expects each to exit cleanly.
 */
#include "tests/e2e/E2eHarness.h"
#include "tests/live/FakeBattleNet.h"
#include "tests/live/QtTestPrinters.h"

#include <QFile>
#include <QRegularExpression>
#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace {

class LiveEndToEnd : public TarnwickSessionTest { };

// Starts tarnwick-server on the fake API and waits until its first poll of "us" is served.
std::optional<QString> startLiveServer(TestProcess &server, const FakeBattleNet &fake, const QString &credentials)
{
    if (!server.start(QStringLiteral(TARNWICK_SERVER_BINARY),
            { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--source"), QStringLiteral("api"),
                QStringLiteral("--regions"), QStringLiteral("us"), QStringLiteral("--api-base"), fake.baseUrl(),
                QStringLiteral("--token-url"), fake.tokenUrl(), QStringLiteral("--api-credentials"), credentials },
            QProcessEnvironment::systemEnvironment()))
        return std::nullopt;
    const auto listening
        = server.waitForOutput(QRegularExpression(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)")), 20000);
    if (!listening)
        return std::nullopt;
    const int port = listening->captured(1).toInt();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A fresh client each round; any answer but a 200, including no answer at all, is retried
    // every 50 ms until 20 s have passed.
    while (std::chrono::steady_clock::now() < deadline) {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(5);
        client.set_read_timeout(10);
        const auto response = client.Get("/tarnwick/us.xml");
        if (response && response->status == 200)
            return QStringLiteral("http://127.0.0.1:%1").arg(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

} // namespace

// The real application on live data: the API's realms in the demo catalogue's groups, and the
// loads told apart the way a player sees them, by their images. A queued realm shows the image of
// the other queued realm, a down one that of the other down ones, whatever its queue says.
TEST_F(LiveEndToEnd, TarnwickShowsTheApisRealms)
{
    FakeBattleNet fake;
    fake.setPages(QStringLiteral("us"),
        { battleNetAnswer(QStringLiteral("connected-realm-us-page1.json")),
            battleNetAnswer(QStringLiteral("connected-realm-us-page2.json")) });
    // The server reads its client id and secret from this file, which is limited to its owner
    // before the server starts.
    const QString credentials = m_session.root() + QStringLiteral("/api-credentials");
    QFile file(credentials);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("client_id=test-client\nclient_secret=test-secret\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    TestProcess server(m_session.root() + QStringLiteral("/live-server.log"));
    const std::optional<QString> base = startLiveServer(server, fake, credentials);
    // On failure the server's captured output is printed to show why it did not come up.
    ASSERT_TRUE(base) << server.output().toStdString();
    ASSERT_TRUE(m_session.writeSettings({ { QStringLiteral("ServerURL"), *base } }));
    QString error;
    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();

    // Waits up to 60 s for a layout that holds both the first group and Quit.
    const auto built = m_session.menu().waitForLayout(
        [](const DBusMenuNode &menu) {
            return menu.find(QStringLiteral("Pacific")) && menu.find(QStringLiteral("Quit"));
        },
        60000);
    ASSERT_TRUE(built);
    const QStringList groups { QStringLiteral("Pacific"), QStringLiteral("Mountain"), QStringLiteral("Central"),
        QStringLiteral("Eastern"), QStringLiteral("Oceanic"), QStringLiteral("Latin America"),
        QStringLiteral("Brazil") };
    const QStringList labels = built->childLabels();
    // Only the run that starts at Pacific is compared: entries before it do not matter, but the
    // seven groups must follow each other in exactly this order.
    const qsizetype first = labels.indexOf(groups.first());
    ASSERT_GE(first, 0) << labels.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(labels.mid(first, groups.size()), groups);

    // A missing group or realm is reported and yields an empty image, so later comparisons fail
    // instead of dereferencing null.
    const auto icon = [&built](const QString &group, const QString &realm) {
        const DBusMenuNode *submenu = built->find(group);
        const DBusMenuNode *item = submenu ? submenu->find(realm) : nullptr;
        EXPECT_TRUE(item) << group.toStdString() << " > " << realm.toStdString();
        return item ? item->iconData : QByteArray();
    };
    EXPECT_EQ(built->find(QStringLiteral("Mountain"))->childLabels(),
        QStringList({ QStringLiteral("Kel'Thuzad"), QStringLiteral("Shadow Council") }));

    const QByteArray low = icon(QStringLiteral("Pacific"), QStringLiteral("Aerie Peak"));
    const QByteArray medium = icon(QStringLiteral("Mountain"), QStringLiteral("Kel'Thuzad"));
    const QByteArray high = icon(QStringLiteral("Latin America"), QStringLiteral("Ragnaros"));
    const QByteArray queued = icon(QStringLiteral("Eastern"), QStringLiteral("Area 52"));
    const QByteArray down = icon(QStringLiteral("Central"), QStringLiteral("Argent Dawn"));
    // Five realms, one per load; each image must be non-empty and differ from the other four, ten
    // pairs in all.
    const QList<QByteArray> loads { low, medium, high, queued, down };
    for (qsizetype i = 0; i < loads.size(); ++i) {
        EXPECT_FALSE(loads[i].isEmpty()) << i;
        for (qsizetype j = i + 1; j < loads.size(); ++j)
            EXPECT_NE(loads[i], loads[j]) << i << " and " << j;
    }
    // Other realms must share the image of their load in the recorded answers: queued, high, down
    // twice, and low.
    EXPECT_EQ(icon(QStringLiteral("Brazil"), QStringLiteral("Gallywix")), queued);
    EXPECT_EQ(icon(QStringLiteral("Brazil"), QStringLiteral("Azralon")), high);
    EXPECT_EQ(icon(QStringLiteral("Pacific"), QStringLiteral("The Scryers")), down);
    EXPECT_EQ(icon(QStringLiteral("Pacific"), QStringLiteral("Tichondrius")), down);
    EXPECT_EQ(icon(QStringLiteral("Oceanic"), QStringLiteral("Barthilas")), low);

    EXPECT_EQ(m_session.stopTarnwick(), 0);
    EXPECT_EQ(server.stop(), 0);
}
