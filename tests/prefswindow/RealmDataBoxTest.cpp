// The "Realm data" box of the General tab: what it shows of the settings, what it stores, what it
// refuses, and what its "Check" button says.

#include "app/PreferencesWindow.h"
#include "app/RealmSourceBox.h"
#include "core/Preferences.h"
#include "core/RealmSource.h"
#include "platform/UserDefaults.h"
#include "translations/AppTranslations.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <thread>

namespace {

// A function: the key names are statics of another file, not yet made when this file's are.
QStringList boxKeys()
{
    // Returns the three keys the box reads and writes, so SetUp and TearDown can clear exactly
    // these and each test starts from a profile that holds none of them.
    return { RealmSource::kSourceKey, RealmSource::kServerUrlKey, RealmSource::kClientIdKey };
}

class RealmDataBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString &key : boxKeys())
            store().remove(key);
    }
    void TearDown() override
    {
        // The window goes first, then the shared instance, then the Preferences itself, because
        // the window was built on a reference to *m_preferences and must not outlive it.
        m_window.reset();
        Preferences::setSharedInstance(nullptr);
        m_preferences.reset();
        for (const QString &key : boxKeys())
            store().remove(key);
        // Runs any objects queued with deleteLater now, so nothing left over from this test's
        // window is still alive when the next test runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static UserDefaults &store() { return UserDefaults::standard(); }

    // A fresh run on what the store holds now, the window opened.
    RealmSourceBox *open()
    {
        // The old window is dropped before its Preferences is replaced, and a new Preferences is
        // built from the store, so each call sees whatever the store holds at that moment.
        m_window.reset();
        Preferences::setSharedInstance(nullptr);
        m_preferences = std::make_unique<Preferences>(store());
        Preferences::setSharedInstance(m_preferences.get());
        m_window = std::make_unique<PreferencesWindow>(*m_preferences, PreferencesServices {});
        RealmSourceBox::Services services;
        // Secrets go into m_secrets keyed by client id, so a test can check what the box handed
        // over without reading it from the settings file.
        services.storedSecret = [this](const QString &clientId) { return m_secrets.value(clientId); };
        services.secretChosen
            = [this](const QString &clientId, const QString &secret) { m_secrets.insert(clientId, secret); };
        // Counts the calls: the tests expect 0 after a close with no change and 1 after one stored
        // change.
        services.sourceChanged = [this] { ++m_sourceChanges; };
        m_window->setRealmSourceServices(services);
        m_window->showPanel(nullptr);
        EXPECT_TRUE(m_window->isLoaded());
        return m_window->realmSourceBox();
    }

    // Closing the panel is what makes the box store its fields, so the tests read the store only
    // after calling this.
    void close() { m_window->windowPanel()->close(); }

    static QByteArray settingsFile()
    {
        QFile file(store().filePath());
        // Gives an empty array when the file can't be opened, so a contains() check on it then
        // finds nothing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<PreferencesWindow> m_window;
    QHash<QString, QString> m_secrets;
    int m_sourceChanges = 0;
};

} // namespace

TEST_F(RealmDataBox, ShowsTheStoredChoiceAndStoresNothingUnchanged)
{
    // A profile of an earlier version: only ServerURL, which still means a server.
    store().setObject(RealmSource::kServerUrlKey, QStringLiteral("https://realms.example.org"));
    RealmSourceBox *box = open();
    ASSERT_TRUE(box);
    // With only the server URL key present, the box still checks the server button and fills in
    // that address.
    EXPECT_TRUE(box->serverButton()->isChecked());
    EXPECT_EQ(box->serverAddress()->text(), QStringLiteral("https://realms.example.org"));
    EXPECT_TRUE(box->serverAddress()->isEnabled());
    EXPECT_FALSE(box->clientId()->isEnabled());
    EXPECT_EQ(box->clientSecret()->echoMode(), QLineEdit::Password);
    close();
    EXPECT_FALSE(store().contains(RealmSource::kSourceKey)) << "looking is not choosing";
    EXPECT_EQ(m_sourceChanges, 0);

    // A fresh profile shows the built-in server.
    store().remove(RealmSource::kServerUrlKey);
    box = open();
    EXPECT_TRUE(box->serverButton()->isChecked());
    // Once the server URL key is removed, the address field shows the built-in URL.
    EXPECT_EQ(box->serverAddress()->text(), QStringLiteral(TARNWICK_SERVER_URL));
}

TEST_F(RealmDataBox, StoresTheApiClientWithItsSecretInTheKeychainOnly)
{
    RealmSourceBox *box = open();
    ASSERT_TRUE(box);
    box->apiButton()->setChecked(true);
    EXPECT_TRUE(box->clientId()->isEnabled());
    EXPECT_FALSE(box->serverAddress()->isEnabled());
    // The spaces around the client id are trimmed when it is stored: " my-client " is saved as
    // "my-client".
    box->clientId()->setText(QStringLiteral(" my-client "));
    box->clientSecret()->setText(QStringLiteral("s3cr3t-value"));
    close();

    EXPECT_EQ(store().string(RealmSource::kSourceKey), QStringLiteral("api"));
    EXPECT_EQ(store().string(RealmSource::kClientIdKey), QStringLiteral("my-client"));
    EXPECT_EQ(m_secrets.value(QStringLiteral("my-client")), QStringLiteral("s3cr3t-value"));
    // The secret reaches only the secretChosen callback: its text must not appear anywhere in the
    // settings file's bytes.
    EXPECT_FALSE(settingsFile().contains("s3cr3t-value"));
    EXPECT_EQ(m_sourceChanges, 1);
    EXPECT_TRUE(box->clientSecret()->text().isEmpty()) << "the typed secret is not kept in the window";

    // Opened again: the client, the secret only as "kept".
    box = open();
    EXPECT_TRUE(box->apiButton()->isChecked());
    EXPECT_EQ(box->clientId()->text(), QStringLiteral("my-client"));
    EXPECT_TRUE(box->clientSecret()->text().isEmpty());
    EXPECT_EQ(box->clientSecret()->placeholderText(), QStringLiteral("kept in the keychain"));
}

TEST_F(RealmDataBox, RefusesAServerThatWouldCarryThePasswordReadable)
{
    // A URL is stored in advance so that a refused address can be seen leaving it unchanged.
    store().setObject(RealmSource::kServerUrlKey, QStringLiteral("https://old.example.org"));
    struct Case {
        QString address;
        bool stored;
    };
    const Case cases[] = {
        { QStringLiteral("http://realms.example.org"), false },
        { QStringLiteral("http://192.168.1.20:8088"), false },
        { QStringLiteral("realms.example.org"), false },
        { QStringLiteral("http://localhost:8088"), true },
        { QStringLiteral("http://127.0.0.1:9000"), true },
        { QStringLiteral("https://realms.example.org"), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // This is read again on each pass because accepted cases change the stored URL; the
        // refused cases come first, so for them it is still the old address.
        const QString before = store().string(RealmSource::kServerUrlKey);
        RealmSourceBox *box = open();
        box->serverAddress()->setText(c.address);
        close();
        if (c.stored) {
            EXPECT_EQ(store().string(RealmSource::kServerUrlKey), c.address);
            EXPECT_EQ(store().string(RealmSource::kSourceKey), QStringLiteral("server"));
        } else {
            EXPECT_EQ(store().string(RealmSource::kServerUrlKey), before);
            // The box pointer is still valid after close because the window is only replaced on
            // the next open(), so the refusal message can be read here.
            EXPECT_FALSE(box->resultLabel()->text().isEmpty());
        }
    }
    RealmSourceBox *box = open();
    box->serverAddress()->setText(QStringLiteral("http://realms.example.org"));
    close();
    EXPECT_EQ(box->resultLabel()->text(),
        QStringLiteral("Tarnwick sends your password only over https: a plain http address must be this computer "
                       "(localhost or 127.0.0.1)"));
}

TEST_F(RealmDataBox, CheckButtonSaysWhatTheServerAnswered)
{
    // The English plural forms, as every program installs them: one realm, not "1 realms".
    AppTranslations::install(QLocale::c());
    httplib::Server server;
    server.Get("/tarnwick/eu.xml", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(R"(<servers updated="Fri, 4 Dec 2026 14:03:00 +0000"><realm timezone="English">
<server><name>Alpha</name><type>PVP</type><load>Low</load><status>Online</status></server></realm></servers>)",
            "text/xml");
    });
    // The server binds to a free loopback port and listens on its own thread; the loop below waits
    // until it is running so the click cannot reach it before it answers.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    RealmSourceBox *box = open();
    // The expected text names Europe, which matches the eu.xml path the server answers.
    m_window->regionMenu()->setCurrentIndex(1);
    box->serverAddress()->setText(QStringLiteral("http://127.0.0.1:%1").arg(port));
    // The spy is made before the click so the checkFinished signal cannot be missed.
    QSignalSpy finished(box, &RealmSourceBox::checkFinished);
    QTest::mouseClick(box->checkButton(), Qt::LeftButton);
    EXPECT_FALSE(box->checkButton()->isEnabled()) << "one check at a time";
    // wait() runs the event loop for up to 15 seconds; the served XML holds one realm with one
    // server, which becomes "1 realm".
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_EQ(box->resultLabel()->text(), QStringLiteral("Connected: 1 realm in Europe"));
    // The signal's first argument is true when the check succeeded.
    EXPECT_TRUE(finished.first().at(0).toBool());
    EXPECT_TRUE(box->checkButton()->isEnabled());
    EXPECT_FALSE(store().contains(RealmSource::kSourceKey)) << "checking is not choosing";

    // An address the box would refuse is answered at once, without a request.
    box->serverAddress()->setText(QStringLiteral("http://realms.example.org"));
    // Here no result comes from the server: the label at once shows the same refusal message that
    // closing the box gives.
    QTest::mouseClick(box->checkButton(), Qt::LeftButton);
    EXPECT_TRUE(box->resultLabel()->text().startsWith(QStringLiteral("Tarnwick sends your password only over https")));
    // The server is stopped so listen returns, and the thread is joined before server goes out of
    // scope.
    server.stop();
    serving.join();
}
