// tarnwick-status in a profile that reads the Game Data API itself: a stand-in of the token and
// search endpoints on 127.0.0.1, the client's secret in a private unlocked keyring
// (with_secret_service.sh), and the same report and exit statuses as for a feed.

#include "platform/FriendsKeychain.h"
#include "platform/UserDefaults.h"
#include "tests/fakes/StatusToolRun.h"
#include "tests/live/FakeBattleNet.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString kSecret = QStringLiteral("status-secret-41c7");

ToolRun runTool(const QStringList &arguments)
{
    return runStatusToolBinary(QStringLiteral(TARNWICK_STATUS_BINARY), arguments);
}

// As the preferences store it: the friends service, account "api:" and the client ID.
bool storeSecret(const QString &clientId, const QString &secret)
{
    FriendsKeychain keychain;
    bool done = false;
    bool ok = false;
    QEventLoop loop;
    // The lambda records the outcome and stops the loop; the first argument is ignored.
    QObject::connect(&keychain, &FriendsKeychain::written, &loop, [&](const QString &, bool written) {
        done = true;
        ok = written;
        loop.quit();
    });
    keychain.add(QStringLiteral("api:") + clientId, secret);
    // If written never arrives, the loop quits after 20 seconds and the result stays false.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    // Skips the loop when written was already emitted inside add; otherwise exec would wait out
    // the timeout.
    if (!done)
        loop.exec();
    return ok;
}

class DirectStatusTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the keyring from with_secret_service.sh there is nowhere to store the secret, so
        // every test in the fixture skips.
        if (qEnvironmentVariableIsEmpty("TARNWICK_TEST_KEYRING_PID"))
            GTEST_SKIP() << "needs the keyring of with_secret_service.sh";
        m_fake.setCredentials("test-client", kSecret.toUtf8());
        m_fake.setPages(QStringLiteral("us"),
            { battleNetAnswer(QStringLiteral("connected-realm-us-page1.json")),
                battleNetAnswer(QStringLiteral("connected-realm-us-page2.json")) });
        // The secret goes in first, then the settings that select the API source and this client.
        ASSERT_TRUE(storeSecret(QStringLiteral("test-client"), kSecret));
        useClient(QStringLiteral("test-client"), m_fake.baseUrl());
        ASSERT_TRUE(m_store.setObject(QStringLiteral("Region"), qint64(0)));
    }
    void TearDown() override
    {
        // Removes each key that SetUp or useClient may have written; TearDown does not touch the
        // keyring entry.
        for (const QString &key : { QStringLiteral("RealmDataSource"), QStringLiteral("APIClientID"),
                 QStringLiteral("APIBaseURL"), QStringLiteral("APITokenURL"), QStringLiteral("Region") })
            m_store.remove(key);
    }
    void useClient(const QString &clientId, const QString &apiBase)
    {
        ASSERT_TRUE(m_store.setObject(QStringLiteral("RealmDataSource"), QStringLiteral("api")));
        ASSERT_TRUE(m_store.setObject(QStringLiteral("APIClientID"), clientId));
        ASSERT_TRUE(m_store.setObject(QStringLiteral("APIBaseURL"), apiBase));
        ASSERT_TRUE(m_store.setObject(QStringLiteral("APITokenURL"), m_fake.tokenUrl()));
    }
    // Token requests plus searches; a rise means the tool reached the API.
    int requests() const { return m_fake.tokenRequests() + int(m_fake.searchLog().size()); }

    FakeBattleNet m_fake;
    // Opened on the standard settings file, which the first test reads back to look for the
    // secret.
    UserDefaults m_store { UserDefaults::standardFilePath() };
};

} // namespace

// The region's realms from both pages, in every format, fresh; the secret stays out of the settings.
TEST_F(DirectStatusTool, ReportsTheApiRealmsAsForAFeed)
{
    // With no arguments, the text report lists the region's realms.
    const ToolRun text = runTool({});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("Aerie Peak"))) << text.out.toStdString();
    EXPECT_EQ(m_fake.searchLog().size(), 2) << m_fake.searchLog().join(QLatin1Char(',')).toStdString();

    const ToolRun one = runTool({ QStringLiteral("Aerie Peak") });
    EXPECT_EQ(one.exitCode, 0) << one.err.toStdString();
    EXPECT_TRUE(one.out.startsWith(QStringLiteral("Aerie Peak"))) << one.out.toStdString();
    // Exit 3 marks a realm name the data does not hold, distinct from the unreachable exit 2.
    EXPECT_EQ(runTool({ QStringLiteral("No Such Realm") }).exitCode, 3);

    const ToolRun json = runTool({ QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("Aerie Peak") });
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    // The JSON state field marks just-fetched data as fresh.
    EXPECT_EQ(object.value(QStringLiteral("state")).toString(), QStringLiteral("fresh")) << json.out.toStdString();

    const ToolRun waybar
        = runTool({ QStringLiteral("--format"), QStringLiteral("waybar"), QStringLiteral("Aerie Peak") });
    EXPECT_EQ(waybar.exitCode, 0) << waybar.err.toStdString();
    EXPECT_TRUE(waybar.out.contains(QStringLiteral("Aerie Peak"))) << waybar.out.toStdString();

    QFile settings(UserDefaults::standardFilePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    // The secret must live only in the keyring.
    EXPECT_FALSE(settings.readAll().contains(kSecret.toUtf8()));
}

// An explicit --server reads that server's feed; the history, kept only by a server, is refused in
// one line without asking the API anything.
TEST_F(DirectStatusTool, ServerOptionAndHistory)
{
    const ToolRun server = runTool({ QStringLiteral("--server"), QStringLiteral("http://127.0.0.1:1") });
    EXPECT_EQ(server.exitCode, 2);
    EXPECT_TRUE(server.err.contains(QStringLiteral("http://127.0.0.1:1/tarnwick/us.xml"))) << server.err.toStdString();

    const ToolRun history = runTool({ QStringLiteral("--history"), QStringLiteral("Aerie Peak") });
    EXPECT_EQ(history.exitCode, 2);
    EXPECT_TRUE(history.out.isEmpty());
    // No newline left after trimming means the refusal is a single line.
    EXPECT_EQ(history.err.trimmed().count(QLatin1Char('\n')), 0) << history.err.toStdString();
    EXPECT_TRUE(history.err.contains(QStringLiteral("--history"))) << history.err.toStdString();
    // Neither a token nor a search was requested.
    EXPECT_EQ(requests(), 0);
}

// Every way of getting no realms is "unreachable" (exit 2) with its reason, and for panels a record
// of that state.
TEST_F(DirectStatusTool, NoRealmsIsUnreachableWithItsReason)
{
    struct Case {
        const char *name;
        QString clientId;
        QString apiBase; // empty: the stand-in
        QByteArray fakeSecret; // what the stand-in accepts; empty: the stored secret
        QString reason;
        bool asksTheApi;
    };
    // The first two cases stop before any request; a refused secret and an unreachable host both
    // try the API first.
    const QList<Case> cases = {
        { "secret missing from the keychain", QStringLiteral("client-without-secret"), {}, {},
            QStringLiteral("holds no secret of the API client \"client-without-secret\""), false },
        { "client ID not set", QString(), {}, {}, QStringLiteral("names no API client"), false },
        { "secret refused", QStringLiteral("test-client"), {}, "another-secret", QStringLiteral("refused the client"),
            true },
        { "API host down", QStringLiteral("test-client"), QStringLiteral("http://127.0.0.1:1"), {},
            QStringLiteral("127.0.0.1 did not answer"), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_fake.setCredentials("test-client", c.fakeSecret.isEmpty() ? kSecret.toUtf8() : c.fakeSecret);
        useClient(c.clientId, c.apiBase.isEmpty() ? m_fake.baseUrl() : c.apiBase);
        // The counts add up across cases, so each case compares against its own starting point.
        const int before = requests();
        const ToolRun text = runTool({});
        EXPECT_EQ(text.exitCode, 2);
        EXPECT_TRUE(text.out.isEmpty()) << text.out.toStdString();
        EXPECT_TRUE(text.err.contains(c.reason)) << text.err.toStdString();
        // Whether the count rose must match asksTheApi exactly, in both directions.
        EXPECT_EQ(requests() > before, c.asksTheApi);

        // The same failure in waybar format still prints JSON, whose class names the unreachable
        // state.
        const ToolRun waybar = runTool({ QStringLiteral("--format"), QStringLiteral("waybar") });
        EXPECT_EQ(waybar.exitCode, 2);
        EXPECT_EQ(QJsonDocument::fromJson(waybar.out.toUtf8()).object().value(QStringLiteral("class")).toString(),
            QStringLiteral("unreachable"))
            << waybar.out.toStdString();
    }
}
