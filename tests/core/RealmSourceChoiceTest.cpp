// A fresh profile whose first refresh finds nothing: the menu offers the choice of a source and
// the first-start window explains it; choosing a server in the "Realm data" box reads it at once,
// and the offer is gone with the first build.

#include "app/FirstStartWindow.h"
#include "app/PreferencesWindow.h"
#include "app/RealmSourceSetup.h"
#include "app/TWController.h"
#include "core/Preferences.h"
#include "core/RealmSource.h"
#include "platform/UserDefaults.h"
#include "tests/core/FeedRecorder.h"
#include "tests/core/MenuSnapshot.h"
#include "tests/core/QtPrinters.h"
#include "tests/server/ServerProcess.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using namespace FeedText;

// The tests need nothing to answer at the built-in server's address; a tarnwick-server that
// another test runs there on its default port would answer the first refresh.
bool builtInServerAnswers()
{
    QTcpSocket socket;
    socket.connectToHost(
        QUrl(QStringLiteral(TARNWICK_SERVER_URL)).host(), quint16(QUrl(QStringLiteral(TARNWICK_SERVER_URL)).port(80)));
    return socket.waitForConnected(2000);
}

QStringList profileKeys()
{
    return { RealmSource::kSourceKey, RealmSource::kServerUrlKey, RealmSourceSetup::kExplainedKey };
}

class RealmSourceChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (builtInServerAnswers())
            GTEST_SKIP() << "something answers at " TARNWICK_SERVER_URL;
        for (const QString &key : profileKeys())
            UserDefaults::standard().remove(key);
    }
    void TearDown() override
    {
        for (const QString &key : profileKeys())
            UserDefaults::standard().remove(key);
    }
};

QAction *firstItem(const TWController &controller)
{
    const QMenu *menu = controller.statusMenu().menu();
    return menu && !menu->actions().isEmpty() ? menu->actions().first() : nullptr;
}

} // namespace

TEST_F(RealmSourceChoice, ChoosingAServerEndsTheOffer)
{
    QTemporaryDir feeds;
    ASSERT_TRUE(feeds.isValid());
    QFile us(feeds.filePath(QStringLiteral("us.xml")));
    ASSERT_TRUE(us.open(QIODevice::WriteOnly));
    us.write(feed(realm("pacific", server("Alpha", "PVP", "Low", "Online"))));
    us.close();
    ServerProcess server;
    ASSERT_TRUE(server.start({ QStringLiteral("--feeds"), feeds.path() })) << server.log().toStdString();

    UserDefaults &store = UserDefaults::standard();
    TWController controller;
    controller.statusMenu().createStatusItem();
    PreferencesWindow preferences(*Preferences::sharedInstance(), PreferencesServices {});
    RealmSourceSetup setup(controller.refresh(), controller.statusMenu(), preferences, store);
    QSignalSpy explained(&setup, &RealmSourceSetup::firstStartExplained);
    QSignalSpy finished(&controller.refresh(), &StatusRefresh::finished);

    // Nothing listens at the built-in address in the tests.
    setup.start();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_FALSE(finished.first().at(0).toBool());
    QAction *choose = firstItem(controller);
    ASSERT_TRUE(choose);
    EXPECT_EQ(StatusMenu::titleOf(choose), StatusMenu::chooseSourceTitle());
    EXPECT_TRUE(choose->isEnabled());
    EXPECT_EQ(explained.count(), 1);
    ASSERT_TRUE(setup.firstStartWindow());
    EXPECT_TRUE(setup.firstStartWindow()->isVisible());
    EXPECT_TRUE(store.boolean(RealmSourceSetup::kExplainedKey));

    // The window's "Use a Tarnwick Server…" opens the box with the server chosen.
    setup.firstStartWindow()->serverButton()->click();
    ASSERT_TRUE(preferences.realmSourceBox());
    EXPECT_TRUE(preferences.windowPanel()->isVisible());
    EXPECT_TRUE(preferences.realmSourceBox()->serverButton()->isChecked());

    // A later failure explains nothing again.
    controller.refresh().refreshHere();
    EXPECT_EQ(explained.count(), 1);

    // Choosing the server: the box's address, the window closed, the server read at once.
    preferences.realmSourceBox()->serverAddress()->setText(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    finished.clear();
    preferences.windowPanel()->close();
    EXPECT_EQ(store.string(RealmSource::kSourceKey), QStringLiteral("server"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.statusMenu().firstRun(); }, 30000));
    const QStringList titles = menuTitles(controller.statusMenu().menu());
    EXPECT_FALSE(titles.contains(StatusMenu::chooseSourceTitle()));
    EXPECT_TRUE(titles.contains(QStringLiteral("Pacific >"))) << titles.join(QStringLiteral(", ")).toStdString();
}
