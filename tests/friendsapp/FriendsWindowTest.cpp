/*
 * Drives FriendsWindow over a TWFriendsController whose store lives in a temporary directory and
 * whose server URL is unreachable. Every request therefore ends as a fault that reaches
 * FakeAlertPresenter, and the tests count alerts to tell whether any request went out. Widgets are
 * found by object name through child(). Search results and friend lists are injected straight into
 * the controller with recieveSearchResults and setFriendStatus rather than fetched.
 */
#include "app/friends/FriendsWindow.h"
#include "app/friends/FriendsCredentials.h"
#include "app/friends/TWFriendsController.h"
#include "platform/FriendsKeychain.h"
#include "platform/UserDefaults.h"
#include "tests/fakes/FakeAlertPresenter.h"
#include "tests/friendsapp/QtPrinters.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <memory>

namespace {

class FriendsWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Requests go to a closed port and end as faults the fake alert takes.
        m_store.setObject(QStringLiteral("ServerURL"), QStringLiteral("http://127.0.0.1:9"));
        // Built after ServerURL is set, so the controller takes the unreachable address from the
        // store.
        m_friends = std::make_unique<TWFriendsController>(m_store, &m_keychain, nullptr);
        m_friends->setAlertPresenter(&m_alerts);
        m_window = std::make_unique<FriendsWindow>(m_friends.get(), m_store);
    }
    void TearDown() override
    {
        // The window is released first because it holds the controller's raw pointer.
        m_window.reset();
        m_friends.reset();
    }

    // Dereferences window() without a check, so tests assert the window exists before calling it.
    // It returns null when no child has that name.
    template <typename Widget> Widget *child(const char *name) const
    {
        return m_window->window()->findChild<Widget *>(QLatin1String(name));
    }

    // Declared first so it is destroyed last, after the controller that was given its address.
    FakeAlertPresenter m_alerts;
    QTemporaryDir m_dir;
    UserDefaults m_store { m_dir.filePath(QStringLiteral("tarnwick.plist")) };
    // A fixed service name shared by all these window tests.
    FriendsKeychain m_keychain { QStringLiteral("Tarnwick-window-test") };
    std::unique_ptr<TWFriendsController> m_friends;
    std::unique_ptr<FriendsWindow> m_window;
};

TEST_F(FriendsWindowTest, AMissingInterfaceFileBeeps)
{
    m_window->setUiPath(QStringLiteral("/nonexistent/Friends.ui"));
    m_window->showWindow();
    // An interface file that cannot be loaded gives one beep and no window.
    EXPECT_EQ(m_alerts.beeps(), 1);
    EXPECT_EQ(m_window->window(), nullptr);
}

TEST_F(FriendsWindowTest, TheFirstShowingCentresTheWindowWithoutAContextMenu)
{
    m_window->showWindow();
    ASSERT_TRUE(m_window->window());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint offset = m_window->window()->geometry().center() - screen.center();
    // An 8-pixel Manhattan tolerance on the distance between the two centres.
    EXPECT_LE(offset.manhattanLength(), 8) << "centred on the screen, within a layout pass's rounding";
    EXPECT_EQ(m_window->window()->contextMenuPolicy(), Qt::NoContextMenu);
}

TEST_F(FriendsWindowTest, ConnectButtonSignsInAndOutAndTheAccountButtonFollows)
{
    m_store.setObject(QStringLiteral("username"), QStringLiteral("orvyn"));
    m_window->showWindow();
    ASSERT_TRUE(m_window->window());
    // The user field is filled from the stored user name.
    EXPECT_EQ(child<QLineEdit>("sUsername")->text(), QStringLiteral("orvyn"));
    child<QLineEdit>("sPassword")->setText(QStringLiteral("secret"));
    auto *connectButton = child<QPushButton>("connectButton");
    auto *account = child<QPushButton>("createNewAccount");
    EXPECT_EQ(connectButton->text(), QStringLiteral("Connect"));

    // The same button toggles: signed in, the account button is off; signed out, it is on again.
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
    // Without a user name the click does not sign in; it opens the window-modal account form.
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
    // Each checkbox click is written to the store at once.
    EXPECT_TRUE(m_store.boolean(TWFriendsController::kShowOfflineUsersKey));
    EXPECT_TRUE(m_store.boolean(TWFriendsController::kSignOnAtLaunchKey));

    child<QLineEdit>("sUsername")->setText(QStringLiteral("sefa"));
    // Closing the window stores the user name from its field.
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

    // The shape of a search result: id, name, status, current character and child rows of
    // characters.
    const QVariantMap found { { QStringLiteral("id"), QStringLiteral("42") },
        { QStringLiteral("name"), QStringLiteral("Brannoc") }, { QStringLiteral("status"), 1 },
        { QStringLiteral("currentChar"), QVariant() },
        { QStringLiteral("children"),
            QVariantList { QVariantMap { { QStringLiteral("name"), QStringLiteral("Vey on Kaldun") } } } } };
    m_friends->recieveSearchResults(QVariantList { found });
    auto *results = m_window->searchSheet()->findChild<QListView *>(QStringLiteral("table"));
    ASSERT_EQ(results->model()->rowCount(), 1);
    results->setCurrentIndex(results->model()->index(0, 0));
    // The second click with the same selection must not add the user a second time.
    m_window->searchSheet()->findChild<QPushButton *>(QStringLiteral("addButton"))->click();
    m_window->searchSheet()->findChild<QPushButton *>(QStringLiteral("addButton"))->click();
    ASSERT_EQ(m_friends->friends().size(), 1) << "a user already among the friends is not added twice";

    auto *tree = child<QTreeView>("friendsTree");
    auto *remove = child<QPushButton>("removeFriend");
    const QModelIndex friendRow = tree->model()->index(0, 0);
    tree->selectionModel()->select(
        tree->model()->index(0, 0, friendRow), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_FALSE(remove->isEnabled()) << "a row beneath a friend";
    // Making the friend's own row current and selected enables Remove.
    tree->selectionModel()->setCurrentIndex(friendRow, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    EXPECT_TRUE(m_friends->friends().isEmpty());
}

TEST_F(FriendsWindowTest, ProgressIndicatorsRunWhileTheirRequestIsOutstanding)
{
    m_window->showWindow();
    ASSERT_TRUE(m_window->window());
    child<QPushButton>("addFriend")->click();
    ASSERT_TRUE(m_window->searchSheet());
    child<QPushButton>("connectButton")->click(); // no user name: the account form
    ASSERT_TRUE(m_window->accountForm());
    // A search carries the sign-in's credentials.
    child<QLineEdit>("sUsername")->setText(QStringLiteral("orvyn"));
    child<QLineEdit>("sPassword")->setText(QStringLiteral("secret"));

    struct Case {
        const char *name;
        QDialog *dialog;
        const char *progress;
        const char *button;
    };
    // For each dialog the bar is hidden before the click, shown at once after it, and hidden again
    // when the fault arrives within 10 s.
    for (const Case &c : { Case { "search", m_window->searchSheet(), "searchProgress", "searchButton" },
             Case { "account", m_window->accountForm(), "createProgress", "create" } }) {
        SCOPED_TRACE(c.name);
        auto *progress = c.dialog->findChild<QProgressBar *>(QLatin1String(c.progress));
        ASSERT_TRUE(progress);
        EXPECT_TRUE(progress->isHidden());
        c.dialog->findChild<QPushButton *>(QLatin1String(c.button))->click();
        EXPECT_FALSE(progress->isHidden()) << "shown when the request starts";
        // The closed port answers with a fault, which the handler receives as nil.
        EXPECT_TRUE(QTest::qWaitFor([&] { return progress->isHidden(); }, 10000)) << "hidden on the answer";
    }
}

TEST_F(FriendsWindowTest, WhileSignedOutTheSearchSheetAddsEverySelectedUserAndUploadsNothing)
{
    m_window->showWindow();
    ASSERT_TRUE(m_window->window());
    child<QLineEdit>("sUsername")->setText(QStringLiteral("orvyn"));
    child<QLineEdit>("sPassword")->setText(QStringLiteral("secret"));
    child<QPushButton>("addFriend")->click();
    QDialog *sheet = m_window->searchSheet();
    ASSERT_TRUE(sheet);
    const auto user = [](const char *id, const char *name) {
        return QVariantMap { { QStringLiteral("id"), QLatin1String(id) },
            { QStringLiteral("name"), QLatin1String(name) }, { QStringLiteral("status"), 1 },
            { QStringLiteral("currentChar"), QVariant() }, { QStringLiteral("children"), QVariantList() } };
    };
    m_friends->recieveSearchResults(QVariantList { user("1", "Ash"), user("2", "Birk"), user("3", "Cael") });
    auto *results = sheet->findChild<QListView *>(QStringLiteral("table"));
    EXPECT_EQ(results->editTriggers(), QAbstractItemView::NoEditTriggers) << "the results cannot be edited";
    // Row 2 is selected before row 0, so the order of the selection differs from the list order.
    results->selectionModel()->select(results->model()->index(2, 0), QItemSelectionModel::Select);
    results->selectionModel()->select(results->model()->index(0, 0), QItemSelectionModel::Select);
    sheet->findChild<QPushButton *>(QStringLiteral("addButton"))->click();
    ASSERT_EQ(m_friends->friends().size(), 2);
    EXPECT_EQ(m_friends->friends().at(0).toMap().value(QStringLiteral("name")), QStringLiteral("Cael"))
        << "in the order of the selection";
    EXPECT_EQ(m_friends->friends().at(1).toMap().value(QStringLiteral("name")), QStringLiteral("Ash"));

    // Any request would go to the closed port and end in a fault alert: alerts count requests.
    struct Ending {
        const char *name;
        std::function<void()> end;
    };
    // Done and reject stand for the two ways out of the sheet. Each case reopens the sheet through
    // addFriend first.
    for (const Ending &ending :
        { Ending { "Done", [sheet] { sheet->findChild<QPushButton *>(QStringLiteral("doneButton"))->click(); } },
            Ending { "Escape", [sheet] { sheet->reject(); } } }) {
        SCOPED_TRACE(ending.name);
        child<QPushButton>("addFriend")->click();
        ASSERT_TRUE(sheet->isVisible());
        ending.end();
        EXPECT_FALSE(sheet->isVisible());
    }
    // Leaves time for any fault alert from a request to arrive.
    QTest::qWait(300);
    EXPECT_TRUE(m_alerts.alerts().isEmpty()) << "signed out, the friends list is never uploaded";
}

TEST_F(FriendsWindowTest, RemoveFriendTakesTheSelectedFriendOutWithoutTellingTheService)
{
    m_window->showWindow();
    ASSERT_TRUE(m_window->window());
    // Birk has one child row for the character, which the test below selects.
    m_friends->setFriendStatus(QVariantList {
        QVariantMap { { QStringLiteral("id"), QStringLiteral("5") }, { QStringLiteral("name"), QStringLiteral("Ash") },
            { QStringLiteral("status"), 1 }, { QStringLiteral("currentChar"), QVariant() },
            { QStringLiteral("children"), QVariantList() } },
        QVariantMap { { QStringLiteral("id"), QStringLiteral("6") }, { QStringLiteral("name"), QStringLiteral("Birk") },
            { QStringLiteral("status"), 2 }, { QStringLiteral("currentChar"), QStringLiteral("Vey on Kaldun") },
            { QStringLiteral("children"),
                QVariantList { QVariantMap { { QStringLiteral("name"), QStringLiteral("Vey on Kaldun") } } } } } });
    auto *tree = child<QTreeView>("friendsTree");
    // A no-op with nothing current.
    m_window->removeFriend();
    EXPECT_EQ(m_friends->friends().size(), 2) << "nothing selected, nothing removed";

    // A row beneath a friend stands for its friend.
    const QModelIndex birk = tree->model()->index(1, 0);
    // The current index sits on Birk's child row, so Birk is removed and Ash stays.
    tree->setCurrentIndex(tree->model()->index(0, 0, birk));
    m_window->removeFriend();
    ASSERT_EQ(m_friends->friends().size(), 1);
    EXPECT_EQ(m_friends->friends().first().toMap().value(QStringLiteral("name")), QStringLiteral("Ash"));
    // Ash is now at row 0.
    tree->setCurrentIndex(tree->model()->index(0, 0));
    m_window->removeFriend();
    EXPECT_TRUE(m_friends->friends().isEmpty());
    QTest::qWait(300);
    EXPECT_TRUE(m_alerts.alerts().isEmpty()) << "no request was made";
}

TEST_F(FriendsWindowTest, RemoveIsEnabledOnlyWhileAFriendIsSelected)
{
    m_window->showWindow();
    ASSERT_TRUE(m_window->window());
    const auto entry = [](const char *id, const char *name) {
        return QVariantMap { { QStringLiteral("id"), QLatin1String(id) },
            { QStringLiteral("name"), QLatin1String(name) }, { QStringLiteral("status"), 1 },
            { QStringLiteral("currentChar"), QVariant() }, { QStringLiteral("children"), QVariantList() } };
    };
    m_friends->setFriendStatus(QVariantList { entry("5", "Ash"), entry("6", "Birk") });
    auto *tree = child<QTreeView>("friendsTree");
    auto *remove = child<QPushButton>("removeFriend");
    tree->selectionModel()->setCurrentIndex(
        tree->model()->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(remove->isEnabled());

    // A poll that changes nothing keeps the selection and the button.
    m_friends->setFriendStatus(QVariantList { entry("5", "Ash"), entry("6", "Birk") });
    EXPECT_EQ(tree->selectionModel()->selectedRows(), QModelIndexList { tree->model()->index(1, 0) });
    EXPECT_TRUE(remove->isEnabled());
    // Friends go (here without the window's own button): the button follows what stays selected,
    // and with nothing left Remove is off.
    m_friends->removeFriend(1);
    EXPECT_EQ(remove->isEnabled(), !tree->selectionModel()->selectedRows().isEmpty());
    m_friends->removeFriend(0);
    EXPECT_TRUE(tree->selectionModel()->selectedRows().isEmpty());
    EXPECT_FALSE(remove->isEnabled());
}

} // namespace
