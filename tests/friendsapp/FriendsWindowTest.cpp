#include "FriendsWindow.h"
#include "FakeAlertPresenter.h"
#include "FriendsCredentials.h"
#include "FriendsKeychain.h"
#include "QtPrinters.h"
#include "TWFriendsController.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

class FriendsWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Requests go to a closed port and end as faults the fake alert takes.
        m_store.setObject(QStringLiteral("ServerURL"), QStringLiteral("http://127.0.0.1:9"));
        m_friends = std::make_unique<TWFriendsController>(m_store, &m_keychain, nullptr);
        m_window = std::make_unique<FriendsWindow>(m_friends.get(), m_store);
    }
    void TearDown() override
    {
        m_window.reset();
        m_friends.reset();
    }

    template <typename Widget> Widget *child(const char *name) const
    {
        return m_window->window()->findChild<Widget *>(QLatin1String(name));
    }

    FakeAlertPresenter m_alerts;
    QTemporaryDir m_dir;
    UserDefaults m_store { m_dir.filePath(QStringLiteral("tarnwick.plist")) };
    FriendsKeychain m_keychain { QStringLiteral("Tarnwick-window-test") };
    std::unique_ptr<TWFriendsController> m_friends;
    std::unique_ptr<FriendsWindow> m_window;
};

TEST_F(FriendsWindowTest, AMissingInterfaceFileBeeps)
{
    m_window->setUiPath(QStringLiteral("/nonexistent/Friends.ui"));
    m_window->showWindow();
    EXPECT_EQ(m_alerts.beeps(), 1);
    EXPECT_EQ(m_window->window(), nullptr);
}

TEST_F(FriendsWindowTest, ConnectButtonSignsInAndOutAndTheAccountButtonFollows)
{
    m_store.setObject(QStringLiteral("username"), QStringLiteral("orvyn"));
    m_window->showWindow();
    ASSERT_TRUE(m_window->window());
    EXPECT_EQ(child<QLineEdit>("sUsername")->text(), QStringLiteral("orvyn"));
    child<QLineEdit>("sPassword")->setText(QStringLiteral("secret"));
    auto *connectButton = child<QPushButton>("connectButton");
    auto *account = child<QPushButton>("createNewAccount");
    EXPECT_EQ(connectButton->text(), QStringLiteral("Connect"));

    connectButton->click();
    EXPECT_TRUE(m_friends->connected());
    EXPECT_EQ(connectButton->text(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(account->isEnabled());
    connectButton->click();
    EXPECT_FALSE(m_friends->connected());
    EXPECT_EQ(connectButton->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(account->isEnabled());
}

TEST_F(FriendsWindowTest, ConnectWithoutAUserNameShowsTheAccountForm)
{
    m_window->showWindow();
    ASSERT_TRUE(m_window->window());
    child<QPushButton>("connectButton")->click();
    EXPECT_FALSE(m_friends->connected());
    ASSERT_TRUE(m_window->accountForm());
    EXPECT_TRUE(m_window->accountForm()->isVisible());
    EXPECT_EQ(m_window->accountForm()->windowModality(), Qt::WindowModal);
}

TEST_F(FriendsWindowTest, SwitchesAreStoredAndClosingSavesTheSignInUser)
{
    m_window->showWindow();
    ASSERT_TRUE(m_window->window());
    child<QCheckBox>("showOfflineUsers")->click();
    child<QCheckBox>("signOnAtLaunch")->click();
    EXPECT_TRUE(m_store.boolean(TWFriendsController::kShowOfflineUsersKey));
    EXPECT_TRUE(m_store.boolean(TWFriendsController::kSignOnAtLaunchKey));

    child<QLineEdit>("sUsername")->setText(QStringLiteral("sefa"));
    m_window->window()->close();
    EXPECT_EQ(m_store.string(QStringLiteral("username")), QStringLiteral("sefa"));
}

TEST_F(FriendsWindowTest, FoundUsersAreAddedFromTheSearchSheetAndOnlyFriendRowsCanBeRemoved)
{
    m_window->showWindow();
    ASSERT_TRUE(m_window->window());
    child<QPushButton>("addFriend")->click();
    ASSERT_TRUE(m_window->searchSheet());
    EXPECT_EQ(m_window->searchSheet()->windowModality(), Qt::WindowModal);

    const QVariantMap found { { QStringLiteral("id"), QStringLiteral("42") },
        { QStringLiteral("name"), QStringLiteral("Brannoc") }, { QStringLiteral("status"), 1 },
        { QStringLiteral("currentChar"), QVariant() },
        { QStringLiteral("children"),
            QVariantList { QVariantMap { { QStringLiteral("name"), QStringLiteral("Vey on Kaldun") } } } } };
    m_friends->recieveSearchResults(QVariantList { found });
    auto *results = m_window->searchSheet()->findChild<QListView *>(QStringLiteral("table"));
    ASSERT_EQ(results->model()->rowCount(), 1);
    results->setCurrentIndex(results->model()->index(0, 0));
    m_window->searchSheet()->findChild<QPushButton *>(QStringLiteral("addButton"))->click();
    m_window->searchSheet()->findChild<QPushButton *>(QStringLiteral("addButton"))->click();
    ASSERT_EQ(m_friends->friends().size(), 1) << "a user already among the friends is not added twice";

    auto *tree = child<QTreeView>("friendsTree");
    auto *remove = child<QPushButton>("removeFriend");
    const QModelIndex friendRow = tree->model()->index(0, 0);
    tree->selectionModel()->select(
        tree->model()->index(0, 0, friendRow), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_FALSE(remove->isEnabled()) << "a row beneath a friend";
    tree->selectionModel()->setCurrentIndex(friendRow, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    EXPECT_TRUE(m_friends->friends().isEmpty());
}

} // namespace
