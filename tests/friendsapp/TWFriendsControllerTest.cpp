/*
 * Drives the friends controller end to end against a local XML-RPC service process whose test
 * methods report and script the calls it receives. Each test gets a new fixture: the service, a
 * temporary settings file with ServerURL pointing at it, a keychain, a recording menu owner and a
 * controller that polls every 100 ms. The tests sign in and out with connect, which toggles the
 * sign-in, and also call the list setters and go through the window's models. They then check the
 * menu operations, the controller's lists and the service's call log. Each request answers
 * asynchronously, so results are awaited with QTest::qWaitFor.
 */
#include "app/friends/TWFriendsController.h"
#include "app/friends/CharactersModel.h"
#include "app/friends/FriendsCredentials.h"
#include "app/friends/FriendsTreeModel.h"
#include "app/friends/FriendsWindow.h"
#include "core/friends/FWXMLRPC.h"
#include "core/friends/FriendRecords.h"
#include "core/friends/FriendsAlertGate.h"
#include "core/friends/FriendsService.h"
#include "platform/FriendsKeychain.h"
#include "platform/GameWatcher.h"
#include "platform/UserDefaults.h"
#include "tests/fakes/FakeAlertPresenter.h"
#include "tests/friendsapp/LogCapture.h"
#include "tests/friendsapp/PythonFriendsService.h"
#include "tests/friendsapp/QtPrinters.h"
#include "tests/friendsapp/RecordingMenuOwner.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListView>
#include <QNetworkProxy>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <memory>

using namespace std::chrono_literals;
using namespace FriendRecords;
using namespace Qt::Literals::StringLiterals;

namespace {

class FriendsControllerTest : public testing::Test {
protected:
    // A failed ASSERT in SetUp ends the test before any controller is built, for example when the
    // service printed no port.
    void SetUp() override
    {
        ASSERT_TRUE(m_python.running()) << "the stand-in friends service did not start";
        // The controller reads the server address from the settings, so the address is stored
        // before the controller is made; a test that changes it rebuilds the controller.
        m_store.setObject(QStringLiteral("ServerURL"), m_python.baseUrl());
        makeController();
    }

    // Assigning to m_controller destroys the previous controller, so a test can start over with
    // other settings or a game watcher. Every controller gets the fixture's alerts, its menu owner
    // and a 100 ms poll.
    void makeController(GameWatcher *watcher = nullptr)
    {
        m_controller = std::make_unique<TWFriendsController>(m_store, &m_keychain, watcher);
        m_controller->setAlertPresenter(&m_alerts);
        m_controller->setOwner(&m_menu);
        m_controller->setPollInterval(100ms);
    }

    // The credentials read the user name and password from these fields. When no user name is set,
    // connect asks for an account and signs nothing in.
    void typeSignIn(const QString &user, const QString &password)
    {
        m_user.setText(user);
        m_password.setText(password);
        m_controller->credentials()->setSignInFields(&m_user, &m_password);
    }

    // One call of a test method of the stand-in, waited for.
    QVariant callService(const QString &method, const QVariantList &values = {})
    {
        // Calls the service directly, without the controller, so a test can read the service's log
        // or script its next answers.
        FWXMLRPC client(QUrl(m_python.baseUrl() + FriendsService::endpointPath()));
        client.setAlertPresenter(&m_alerts);
        QVariantMap parameters;
        QStringList order;
        // XML-RPC parameters are positional. The keys "0", "1", … and the matching order list keep
        // them in the order given.
        for (qsizetype i = 0; i < values.size(); ++i) {
            parameters.insert(QString::number(i), values.at(i));
            order.append(QString::number(i));
        }
        QVariant result;
        bool done = false;
        // The local QObject is the reply's context. It lives until the wait below returns.
        QObject target;
        client.xmlrpcMethod(method, parameters, order, &target, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        // EXPECT is used here because ASSERT cannot be used in a function that returns a value. On
        // a timeout, an invalid QVariant is returned.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000)) << method.toStdString();
        return result;
    }

    // The friends methods the service received, as "method user further-parameters...".
    QStringList serviceCalls()
    {
        QStringList out;
        // test.calls answers a list of calls, each one a list of words. A word that is itself a
        // list, such as the friend ids, is written in brackets joined by commas, for example
        // [42,7,9].
        for (const QVariant &call : callService(QStringLiteral("test.calls")).toList()) {
            QStringList words;
            for (const QVariant &word : call.toList())
                words.append(word.typeId() == QMetaType::QVariantList ? u'[' + word.toStringList().join(u',') + u']'
                                                                      : word.toString());
            out.append(words.join(u' '));
        }
        return out;
    }

    // Reads the service's log repeatedly until it holds at least count calls or ten seconds pass,
    // and returns the last log read either way, so callers check its size themselves.
    QStringList waitForCalls(qsizetype count)
    {
        QStringList calls;
        (void)QTest::qWaitFor(
            [&] {
                calls = serviceCalls();
                return calls.size() >= count;
            },
            10000);
        return calls;
    }

    // Declared first, so it is destroyed last, after the controller that presents its alerts
    // through it.
    FakeAlertPresenter m_alerts;
    PythonFriendsService m_python;
    QTemporaryDir m_dir;
    UserDefaults m_store { m_dir.filePath(QStringLiteral("tarnwick.plist")) };
    FriendsKeychain m_keychain { QStringLiteral("Tarnwick-controller-test") };
    RecordingMenuOwner m_menu;
    QLineEdit m_user;
    QLineEdit m_password;
    // Declared last, so the controller is destroyed before the service, the settings, the
    // keychain, the menu owner and the fields it uses.
    std::unique_ptr<TWFriendsController> m_controller;
};

TEST_F(FriendsControllerTest, ConnectWithoutAUserNameAsksForAnAccountAndSendsNothing)
{
    // A missing user name is reported through this signal instead of a request to the service.
    QSignalSpy form(m_controller.get(), &TWFriendsController::accountFormRequested);
    m_controller->connect(nullptr);
    EXPECT_EQ(form.count(), 1);
    EXPECT_FALSE(m_controller->connected());
    // The pause gives any request that went out by mistake time to reach the service's log.
    QTest::qWait(200);
    EXPECT_EQ(serviceCalls(), QStringList());
}

TEST_F(FriendsControllerTest, SignInFillsListsAndMenuAndSignOutEmptiesThemAndStopsThePoll)
{
    typeSignIn(QStringLiteral("orvyn"), QStringLiteral("secret"));
    QSignalSpy connectedChanged(m_controller.get(), &TWFriendsController::connectedAsBoolChanged);
    m_controller->connect(nullptr);
    ASSERT_TRUE(m_controller->connected());
    EXPECT_EQ(connectedChanged.count(), 1);
    // Sent one after the other; the service may record parallel requests in any order.
    QStringList first = waitForCalls(3).mid(0, 3);
    first.sort();
    EXPECT_EQ(first,
        (QStringList { QStringLiteral("friends.allStatus orvyn"), QStringLiteral("friends.getCharacters orvyn"),
            QStringLiteral("friends.updateStatus orvyn 1  ") }));

    // The controller keeps all four friends, although only three of them get a menu item.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller->friends().size() == 4; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller->characters().size() == 2; }, 10000));
    // Canned friends: Brannoc playing, Sefa "1", Tull "away" (offline, hidden), Idris "2" with no character.
    EXPECT_EQ(m_menu.friendItems,
        (QStringList {
            QStringLiteral("Idris"), QStringLiteral("Sefa"), QStringLiteral("Brannoc as Brannoc on Kaldun") }));
    EXPECT_EQ(m_menu.characterItems,
        (QStringList { QStringLiteral("Orvyn on Kaldun"), QStringLiteral("Mira on Stormhold") }));
    EXPECT_TRUE(m_controller->characters().first().toMap().contains(QStringLiteral("level")))
        << "members the service added are kept";
    // A second allStatus call shows that a poll ran after the sign-in's own poll.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return serviceCalls().count(QStringLiteral("friends.allStatus orvyn")) >= 2; }, 10000))
        << "the poll repeats";

    // The second connect signs out.
    m_controller->connect(nullptr);
    EXPECT_FALSE(m_controller->connected());
    EXPECT_EQ(connectedChanged.count(), 2);
    EXPECT_TRUE(m_controller->friends().isEmpty());
    EXPECT_TRUE(m_controller->characters().isEmpty());
    EXPECT_TRUE(m_menu.friendItems.isEmpty());
    EXPECT_TRUE(m_menu.characterItems.isEmpty());
    // The 150 ms lets requests that were still in flight land before the count is taken. The 400
    // ms after it spans four 100 ms poll intervals, so any poll that was still running would show
    // up.
    QTest::qWait(150);
    const QStringList afterSignOut = serviceCalls();
    QTest::qWait(400);
    const QStringList later = serviceCalls();
    EXPECT_EQ(later.size(), afterSignOut.size()) << "no poll, no status, no upload after signing out";
    EXPECT_TRUE(m_controller->friends().isEmpty()) << "late answers of the old sign-in are dropped";
}

// One row of the PollMerge table holds four things. The first is whether offline friends are
// shown. Next come the answers merged first and the one answer under test. Last come the expected
// menu operations, menu items and controller friend names, each in order.
struct MergeCase {
    QString name;
    bool showOffline;
    QVariantList before; // polls run first, their operations are not checked
    QVariantList poll;
    QStringList operations;
    QStringList items;
    QStringList names;
};

// A record as the service sends it: "status" may be a number or a text.
QVariantMap friendRecord(
    const QString &id, const QString &name, const QVariant &status, const QVariant &currentChar = {})
{
    // Every record has an empty children list. currentChar defaults to an invalid QVariant, which
    // is what a friend without a character gets.
    return { { kId, id }, { kName, name }, { kStatus, status }, { kCurrentChar, currentChar },
        { kChildren, QVariantList() } };
}

TEST_F(FriendsControllerTest, PollMerge)
{
    const QVariant none;
    const QString orvyn = QStringLiteral("Orvyn on Kaldun");
    // In "then online", the first answer (status 0, hidden) adds no item. The second answer
    // carries the text status "1", so Telsa is added and then updated to the same title. In "no
    // longer mentioned", the names keep the first answer's order Telsa, Brannoc, while the items
    // read Brannoc, Telsa because each add goes on top.
    const MergeCase cases[] = {
        { u"new friend offline, hidden"_s, false, {}, { friendRecord(u"1"_s, u"Telsa"_s, 0) }, {}, {}, { u"Telsa"_s } },
        { u"then online: item added"_s, false, { friendRecord(u"1"_s, u"Telsa"_s, 0) },
            { friendRecord(u"1"_s, u"Telsa"_s, u"1"_s) }, { u"add Telsa"_s, u"update Telsa -> Telsa"_s },
            { u"Telsa"_s }, { u"Telsa"_s } },
        { u"playing to offline, hidden: item removed"_s, false, { friendRecord(u"1"_s, u"Telsa"_s, 2, orvyn) },
            { friendRecord(u"1"_s, u"Telsa"_s, 0, orvyn) }, { u"remove Telsa as Orvyn on Kaldun"_s }, {},
            { u"Telsa"_s } },
        { u"playing to offline, shown: item kept and updated"_s, true, { friendRecord(u"1"_s, u"Telsa"_s, 2, orvyn) },
            { friendRecord(u"1"_s, u"Telsa"_s, 0, orvyn) }, { u"update Telsa as Orvyn on Kaldun -> Telsa"_s },
            { u"Telsa"_s }, { u"Telsa"_s } },
        { u"status 7 is titled like playing"_s, false, {}, { friendRecord(u"1"_s, u"Telsa"_s, 7, orvyn) },
            { u"add Telsa as Orvyn on Kaldun"_s }, { u"Telsa as Orvyn on Kaldun"_s }, { u"Telsa"_s } },
        { u"playing with a null character shows the name"_s, false, {}, { friendRecord(u"1"_s, u"Telsa"_s, 2, none) },
            { u"add Telsa"_s }, { u"Telsa"_s }, { u"Telsa"_s } },
        { u"a friend no longer mentioned keeps entry and item"_s, false,
            { friendRecord(u"1"_s, u"Telsa"_s, 1), friendRecord(u"2"_s, u"Brannoc"_s, 1) },
            { friendRecord(u"2"_s, u"Brannoc"_s, 1) }, {}, { u"Brannoc"_s, u"Telsa"_s }, { u"Telsa"_s, u"Brannoc"_s } },
        { u"new friends go to the top of the section"_s, false, {},
            { friendRecord(u"1"_s, u"A"_s, 1), friendRecord(u"2"_s, u"B"_s, 1) }, { u"add A"_s, u"add B"_s },
            { u"B"_s, u"A"_s }, { u"A"_s, u"B"_s } },
    };
    // Each case starts from a new controller and an empty menu. The show-offline setting is stored
    // after the controller is built, and it still takes effect on the polls that follow.
    for (const MergeCase &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        makeController();
        // Assigning a new owner clears what the previous case left, while the controller keeps
        // pointing at the same m_menu object.
        m_menu = RecordingMenuOwner();
        m_store.setObject(TWFriendsController::kShowOfflineUsersKey, c.showOffline);
        if (!c.before.isEmpty())
            m_controller->setFriendStatus(c.before);
        // Only the operations of the poll under test are checked; the items and names still
        // include the effect of the earlier answers.
        m_menu.operations.clear();
        m_controller->setFriendStatus(c.poll);
        EXPECT_EQ(m_menu.operations, c.operations);
        EXPECT_EQ(m_menu.friendItems, c.items);
        QStringList names;
        for (const QVariant &entry : m_controller->friends())
            names.append(entry.toMap().value(kName).toString());
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(FriendsControllerTest, PollKeepsALocallyRenamedFriendAndNilOrGarbageChangesNothing)
{
    m_controller->setFriendStatus(QVariantList { friendRecord(u"1"_s, u"Telsa"_s, 1) });
    // Renaming means reading the entry, changing its name and writing it back at the same index,
    // which is what the menu update follows.
    QVariantMap renamed = m_controller->friends().first().toMap();
    renamed.insert(kName, QStringLiteral("My Telsa"));
    m_controller->replaceObjectInFriendsAtIndex(0, renamed);
    EXPECT_EQ(m_menu.friendItems, QStringList { QStringLiteral("My Telsa") }) << "the item follows the rename";

    // The service still sends "Telsa", yet the local name stays; the status and character of this
    // answer are taken, which gives the title "My Telsa as Orvyn on Kaldun".
    m_controller->setFriendStatus(
        QVariantList { friendRecord(u"1"_s, u"Telsa"_s, 2, QStringLiteral("Orvyn on Kaldun")) });
    EXPECT_EQ(m_controller->friends().first().toMap().value(kName).toString(), QStringLiteral("My Telsa"));
    EXPECT_EQ(m_menu.friendItems, QStringList { QStringLiteral("My Telsa as Orvyn on Kaldun") });

    // The capture starts here, so the count of one covers only the three answers below. The nil
    // answer logs that line, while the map and the list without records change nothing and do not
    // log it.
    LogCapture log;
    const QVariantList before = m_controller->friends();
    m_controller->setFriendStatus(QVariant());
    m_controller->setFriendStatus(QVariantMap { { kId, QStringLiteral("1") } });
    m_controller->setFriendStatus(QVariantList { QStringLiteral("not a struct"), 5 });
    EXPECT_EQ(m_controller->friends(), before);
    EXPECT_EQ(log.linesContaining(QStringLiteral("setFriendStatus: result was nil.  error")).size(), 1);
}

TEST_F(FriendsControllerTest, NilSearchKeepsThePreviousResultsAndTextStatusesBecomeNumbers)
{
    LogCapture log;
    // recieveSearchResults is called directly, so no request is needed. The text status "2" is
    // later expected to come back as a number.
    m_controller->recieveSearchResults(QVariantList { friendRecord(u"5"_s, u"Slow"_s, u"2"_s) });
    ASSERT_EQ(m_controller->searchResults().size(), 1);
    // A nil answer keeps the earlier result and is logged once.
    m_controller->recieveSearchResults(QVariant());
    EXPECT_EQ(m_controller->searchResults().size(), 1);
    EXPECT_EQ(log.linesContaining(QStringLiteral("recieveSearchResults: results == nil")).size(), 1);

    typeSignIn(QStringLiteral("orvyn"), QStringLiteral("secret"));
    QLineEdit search(QStringLiteral("Bran"));
    m_controller->setSearchField(&search);
    QSignalSpy changed(m_controller.get(), &TWFriendsController::searchResultsChanged);
    // The service's answer for "Bran" has the id "042", and its leading zero shows that ids stay
    // text. Its status arrives as a number of type int.
    m_controller->searchForFriend(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 10000));
    const QVariantMap found = m_controller->searchResults().first().toMap();
    EXPECT_EQ(found.value(kId).toString(), QStringLiteral("042"));
    EXPECT_EQ(found.value(kStatus).typeId(), QMetaType::Int);
    EXPECT_EQ(found.value(kStatus).toInt(), 2);
}

TEST_F(FriendsControllerTest, OwnStatusFollowsTheGameAndNothingIsSentWithoutAUser)
{
    // Lays out a process directory like /proc, with a process 77 whose comm names the game. The
    // one-hour interval leaves the scanning to start() and to explicit scan() calls.
    QTemporaryDir proc;
    QDir().mkpath(proc.filePath(QStringLiteral("77")));
    QFile comm(proc.filePath(QStringLiteral("77/comm")));
    ASSERT_TRUE(comm.open(QIODevice::WriteOnly));
    comm.write("Wow.exe\n");
    comm.close();
    GameWatcher watcher(proc.path(), 1h);
    watcher.start();

    // No user name: a game start or end publishes nothing.
    makeController(&watcher);
    // No user name has been typed yet, so neither an end nor a start of the game reaches the
    // service.
    m_controller->appTerminated();
    m_controller->appStarted();
    QTest::qWait(200);
    EXPECT_EQ(serviceCalls(), QStringList());

    // The service may record parallel requests in any order, so each step waits for its status.
    QStringList statuses;
    // Waits for one updateStatus more than seen so far and returns the newest one, or an empty
    // string after ten seconds.
    const auto nextStatus = [&] {
        const qsizetype before = statuses.size();
        (void)QTest::qWaitFor(
            [&] {
                statuses = serviceCalls().filter(QStringLiteral("friends.updateStatus"));
                return statuses.size() > before;
            },
            10000);
        return statuses.size() > before ? statuses.last() : QString();
    };
    typeSignIn(QStringLiteral("orvyn"), QStringLiteral("secret"));
    m_controller->connect(nullptr);
    // The watcher already saw process 77 at start(), so the sign-in publishes status 2 instead of
    // 1.
    EXPECT_TRUE(m_controller->wowRunning()) << "the game was running before the sign-in";
    EXPECT_EQ(nextStatus(), QStringLiteral("friends.updateStatus orvyn 2  "));
    // Removing the process directory and scanning reports the end of the game, which brings status
    // 1.
    QDir(proc.filePath(QStringLiteral("77"))).removeRecursively();
    watcher.scan();
    EXPECT_EQ(nextStatus(), QStringLiteral("friends.updateStatus orvyn 1  ")) << "quitting the game";
    m_controller->appStarted();
    EXPECT_EQ(nextStatus(), QStringLiteral("friends.updateStatus orvyn 2  "));
    // After this sign-out a user name is known, so quitting still publishes 0. At the start of the
    // test no name was known, and nothing went out.
    m_controller->connect(nullptr);
    m_controller->appTerminated();
    EXPECT_EQ(nextStatus(), QStringLiteral("friends.updateStatus orvyn 0  ")) << "quitting while signed out";
}

TEST_F(FriendsControllerTest, TheGameIsWatchedOnlyOnceThereIsAnAccount)
{
    QTemporaryDir proc;
    QDir().mkpath(proc.filePath(QStringLiteral("77")));
    QFile comm(proc.filePath(QStringLiteral("77/comm")));
    ASSERT_TRUE(comm.open(QIODevice::WriteOnly));
    comm.write("Wow.exe\n");
    comm.close();

    // No account: the watcher's ticks would serve nobody.
    GameWatcher withoutAccount(proc.path(), 1h);
    makeController(&withoutAccount);
    m_controller->startUp();
    EXPECT_FALSE(withoutAccount.isActive());
    // The first sign-in starts it, with the game already running seen at once.
    typeSignIn(QStringLiteral("orvyn"), QStringLiteral("secret"));
    m_controller->connect(nullptr);
    EXPECT_TRUE(withoutAccount.isActive());
    EXPECT_TRUE(m_controller->wowRunning());
    // Signs out again before the second controller replaces this one.
    m_controller->connect(nullptr);

    // A stored account: watched from start-up on, signed in or not.
    m_store.setObject(QStringLiteral("username"), QStringLiteral("orvyn"));
    GameWatcher withAccount(proc.path(), 1h);
    makeController(&withAccount);
    m_controller->startUp();
    EXPECT_TRUE(withAccount.isActive());
}

TEST_F(FriendsControllerTest, CharacterEditsRenameTheirItemAndUploadOnce)
{
    // The characters list is given directly as if the service had answered it. Each record becomes
    // an item titled "name on server".
    m_controller->returnWithCharacters(
        QVariantList { characterRecord(QStringLiteral("Orvyn"), QStringLiteral("Kaldun")),
            characterRecord(QStringLiteral("Mira"), QStringLiteral("Stormhold")) });
    EXPECT_EQ(m_menu.characterItems,
        (QStringList { QStringLiteral("Orvyn on Kaldun"), QStringLiteral("Mira on Stormhold") }));

    typeSignIn(QStringLiteral("orvyn"), QStringLiteral("secret"));
    // The rename goes through the owner's update, which removes the item and adds it again, so
    // Orvine moves to the end.
    m_controller->setCharacterValue(0, kName, QStringLiteral("Orvine"));
    EXPECT_EQ(m_menu.characterItems,
        (QStringList { QStringLiteral("Mira on Stormhold"), QStringLiteral("Orvine on Kaldun") }));
    // One edit gives one upload of the list. It goes out even though connect was never called.
    const QStringList uploads = waitForCalls(1).filter(QStringLiteral("friends.updateCharacters"));
    EXPECT_EQ(uploads.size(), 1);

    // A nil answer empties the list and its items.
    m_controller->returnWithCharacters(QVariant());
    EXPECT_TRUE(m_controller->characters().isEmpty());
    EXPECT_TRUE(m_menu.characterItems.isEmpty());
}

// The service has no friends for "lonely", so the list that arrives is empty.
TEST_F(FriendsControllerTest, AnEmptyFriendsListIsUploadedAsAnEmptyArray)
{
    typeSignIn(QStringLiteral("lonely"), QStringLiteral("secret"));
    m_controller->connect(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller->friendsArrived(); }, 10000));
    m_controller->sendFriends();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !serviceCalls().filter(u"friends.updateFriends"_s).isEmpty(); }, 10000));
    // An empty list is sent as an empty array, written [] by serviceCalls.
    EXPECT_EQ(serviceCalls().filter(u"friends.updateFriends"_s), QStringList { u"friends.updateFriends lonely []"_s });
}

TEST_F(FriendsControllerTest, AccountCreationSavesTheAccountAlertsAndSignsIn)
{
    QLineEdit name(QStringLiteral("newbie"));
    QLineEdit pass(QStringLiteral("fresh-password"));
    QLineEdit mail(QStringLiteral("newbie@example.org"));
    // The form's fields are name, password and mail, in that order.
    m_controller->setAccountForm({ &name, &pass, &mail });
    // The sign-in fields receive the new name once the account is created.
    m_controller->credentials()->setSignInFields(&m_user, &m_password);
    QSignalSpy done(m_controller.get(), &TWFriendsController::accountFormDone);

    m_controller->createNewAccount(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 10000));
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_EQ(m_alerts.alerts().first().title, QStringLiteral("Account created."));
    EXPECT_EQ(m_alerts.alerts().first().message,
        QStringLiteral("Your account has been created.  Go ahead and use the \"Friends\" tab to look up other "
                       "users and the \"Characters\" tab to add your characters to Tarnwick so others can find "
                       "you."));
    EXPECT_EQ(m_store.string(QStringLiteral("username")), QStringLiteral("newbie"));
    EXPECT_EQ(m_user.text(), QStringLiteral("newbie"));
    EXPECT_TRUE(m_controller->connected());
    // createUser comes first, followed by the sign-in's three calls, which makes four.
    EXPECT_EQ(waitForCalls(4).first(), QStringLiteral("friends.createUser newbie newbie@example.org"));

    // A refused account only stops the progress indicator.
    QSignalSpy finished(m_controller.get(), &TWFriendsController::createFinished);
    // The same account a second time is refused. createFinished fires, accountFormDone stays at
    // one, and an error alert follows.
    m_controller->createNewAccount(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(m_alerts.alerts().last().title, QStringLiteral("Tarnwick Error"));
}

TEST_F(FriendsControllerTest, CharactersTableEditsGoThroughTheListOperations)
{
    typeSignIn(QStringLiteral("orvyn"), QStringLiteral("secret"));
    m_controller->returnWithCharacters(QVariantList { characterRecord(QStringLiteral("A"), QStringLiteral("Kaldun")),
        characterRecord(QStringLiteral("C"), QStringLiteral("Vey")) });
    // The table reads from the controller's characters and writes back through it, so its edits
    // change the menu and upload like any other list edit.
    CharactersModel table(m_controller.get());
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.data(table.index(0, CharactersModel::ServerColumn)).toString(), QStringLiteral("Kaldun"));

    // Renaming row 0 from A to B moves its item to the end, just as setCharacterValue does.
    ASSERT_TRUE(table.setData(table.index(0, CharactersModel::NameColumn), QStringLiteral("B")));
    EXPECT_EQ(m_menu.characterItems, (QStringList { QStringLiteral("C on Vey"), QStringLiteral("B on Kaldun") }));
    const QStringList uploads = waitForCalls(1);
    ASSERT_EQ(uploads.size(), 1) << "one upload of the whole list";
    EXPECT_TRUE(uploads.first().startsWith(QStringLiteral("friends.updateCharacters orvyn [")));

    // A new row uploads nothing until its first edit.
    ASSERT_TRUE(table.insertRows(2, 1));
    EXPECT_EQ(table.rowCount(), 3);
    QTest::qWait(300);
    EXPECT_EQ(serviceCalls().size(), 1);
    // The new row has no server, so its title ends in "on " with nothing after it.
    ASSERT_TRUE(table.setData(table.index(2, CharactersModel::NameColumn), QStringLiteral("D")));
    EXPECT_EQ(waitForCalls(2).size(), 2);
    EXPECT_EQ(m_menu.characterItems.last(), QStringLiteral("D on "));

    // Removing a row uploads the whole list again and removes the row's item.
    ASSERT_TRUE(table.removeRows(0, 1));
    EXPECT_EQ(waitForCalls(3).size(), 3);
    EXPECT_EQ(m_menu.characterItems, (QStringList { QStringLiteral("C on Vey"), QStringLiteral("D on ") }));
}

TEST_F(FriendsControllerTest, FriendsTreeShowsChildrenAndRemovesThroughTheService)
{
    typeSignIn(QStringLiteral("orvyn"), QStringLiteral("secret"));
    // Brannoc has two characters as children, and the second one is his current character.
    QVariantMap brannoc = friendRecord(u"42"_s, u"Brannoc"_s, 2, u"Vey on Kaldun"_s);
    brannoc.insert(kChildren,
        QVariantList {
            QVariantMap { { kName, u"Brannoc on Kaldun"_s } }, QVariantMap { { kName, u"Vey on Kaldun"_s } } });
    // Scripts the service's friends answer for orvyn before the sign-in.
    callService(QStringLiteral("test.setFriends"),
        { u"orvyn"_s, QVariantList { brannoc, friendRecord(u"7"_s, u"Sefa"_s, 0) } });
    // A one-hour interval keeps polls out of the call counts below.
    m_controller->setPollInterval(1h);
    m_controller->connect(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller->friends().size() == 2; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller->charactersArrived(); }, 10000));
    // The calls of the sign-in are the baseline. callsAfterSignIn returns only what comes after
    // them.
    const qsizetype signInCalls = serviceCalls().size();
    const auto callsAfterSignIn = [&](qsizetype count) { return waitForCalls(signInCalls + count).mid(signInCalls); };
    FriendsTreeModel tree(m_controller.get());
    ASSERT_EQ(tree.rowCount(), 2);
    const QModelIndex first = tree.index(0, 0);
    // A top-level row is a friend; the rows under it are that friend's characters, and their
    // parent is the friend row.
    EXPECT_TRUE(FriendsTreeModel::isFriendRow(first));
    ASSERT_EQ(tree.rowCount(first), 2);
    EXPECT_EQ(tree.data(tree.index(1, 0, first)).toString(), u"Vey on Kaldun"_s);
    EXPECT_FALSE(FriendsTreeModel::isFriendRow(tree.index(1, 0, first)));
    EXPECT_EQ(tree.parent(tree.index(1, 0, first)), first);

    // A found user already among the friends changes nothing and sends nothing.
    m_controller->insertObjectInFriends(friendRecord(u"42"_s, u"Brannoc"_s, 2), 0);
    QTest::qWait(200);
    EXPECT_EQ(serviceCalls().size(), signInCalls);
    // An offline one while offline friends are hidden: no item, but the list is uploaded.
    m_menu.operations.clear();
    // Tull is offline and offline friends are hidden, so he gets no menu item, but he still enters
    // the list at row 2.
    m_controller->insertObjectInFriends(friendRecord(u"9"_s, u"Tull"_s, 0), 2);
    EXPECT_TRUE(m_menu.operations.isEmpty());
    // The uploaded ids follow the list order: 42 and 7 from the service, then Tull's 9.
    EXPECT_EQ(callsAfterSignIn(1), QStringList { u"friends.updateFriends orvyn [42,7,9]"_s });

    // Removing Brannoc's row removes his item, which carries his current character, and uploads
    // the remaining ids.
    ASSERT_TRUE(tree.removeRows(0, 1));
    EXPECT_EQ(m_menu.operations, QStringList { u"remove Brannoc as Vey on Kaldun"_s });
    EXPECT_EQ(callsAfterSignIn(2).last(), u"friends.updateFriends orvyn [7,9]"_s);
}

// Holds its first alert open for a while in a nested event loop, as a message box does while the
// player is away, and answers the others at once.
class HoldingAlertPresenter : public AlertPresenter {
public:
    // How long the first alert stays open; zero answers every alert at once.
    std::chrono::milliseconds hold { 0 };
    // Runs a third of the way into the hold, while the alert is still open.
    std::function<void()> whileOpen;
    // Runs after the hold ends, before the alert returns.
    std::function<void()> beforeClosing;
    QList<AlertRequest> alerts;
    // open counts the alerts currently inside runModal. mostOpen is the highest value it reached,
    // so a value of 1 means no alerts ever stacked.
    int open = 0;
    int mostOpen = 0;

    // Only the first alert is held, and only when hold is positive. The nested event loop keeps
    // timers, replies and whileOpen running while the alert is open.
    int runModal(const AlertRequest &request) override
    {
        alerts.append(request);
        mostOpen = std::max(mostOpen, ++open);
        if (alerts.size() == 1 && hold.count() > 0) {
            QEventLoop loop;
            QTimer::singleShot(hold, &loop, &QEventLoop::quit);
            if (whileOpen)
                QTimer::singleShot(hold / 3, &loop, whileOpen);
            loop.exec();
            if (beforeClosing)
                beforeClosing();
        }
        --open;
        return 0;
    }
    void beep() override { }
};

TEST_F(FriendsControllerTest, AnOutageShowsOneAlertAndNothingStartsWhileItIsOpen)
{
    // Declared in the test, so it is destroyed before the fixture's controller; the fixture's
    // presenter is put back at the end.
    HoldingAlertPresenter alerts;
    m_controller->setAlertPresenter(&alerts);
    typeSignIn(QStringLiteral("orvyn"), QStringLiteral("secret"));
    m_controller->connect(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller->friends().size() == 4; }, 10000));
    ASSERT_TRUE(alerts.alerts.isEmpty());

    // The service goes away; the next poll fails and its alert stays open for twelve intervals,
    // during which the game starts. The service is back before the player answers.
    alerts.hold = 1200ms;
    alerts.whileOpen = [&] { m_controller->appStarted(); };
    // The restarted service has an empty log, so the calls checked below are only the ones made
    // after the alert closed.
    alerts.beforeClosing = [&] { ASSERT_TRUE(m_python.restart()); };
    // With the service gone, the next poll fails and opens the held alert.
    m_python.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.alerts.isEmpty() && alerts.open == 0; }, 10000));
    // Eight more intervals with the service back give any further failing poll the chance to open
    // a second alert.
    QTest::qWait(800);
    EXPECT_EQ(alerts.alerts.size(), 1) << "no poll or status went out while the alert was open";
    EXPECT_EQ(alerts.mostOpen, 1);
    // Polling goes on, and the status held back while the alert was open is published after it.
    const QStringList calls = waitForCalls(2);
    // The single updateStatus is the held status 2 from the game start. The sign-in's status 1 was
    // in the log of the service before the restart.
    EXPECT_GE(calls.count(QStringLiteral("friends.allStatus orvyn")), 1) << calls.join(u'\n').toStdString();
    EXPECT_EQ(
        calls.filter(QStringLiteral("friends.updateStatus")), QStringList { u"friends.updateStatus orvyn 2  "_s });
    // Puts the fixture's presenter back because the local one goes out of scope before the
    // controller does.
    m_controller->setAlertPresenter(&m_alerts);
}

TEST_F(FriendsControllerTest, SigningOutAndInWithinOneIntervalLeavesOnePollTimer)
{
    constexpr auto interval = 300ms;
    m_controller->setPollInterval(interval);
    typeSignIn(QStringLiteral("orvyn"), QStringLiteral("secret"));
    m_controller->connect(nullptr);
    // Signs in, then signs out and in again 100 ms later, well within one 300 ms interval.
    QTest::qWait(100);
    m_controller->connect(nullptr);
    m_controller->connect(nullptr);
    ASSERT_TRUE(m_controller->connected());
    QElapsedTimer clock;
    clock.start();
    // The second sign-in polls at once, then once per interval: six more polls take five intervals
    // at least. A timer left over from the first sign-in would bring them twice as fast.
    const auto polls = [&] { return serviceCalls().count(QStringLiteral("friends.allStatus orvyn")); };
    // The 2 covers the first poll of each sign-in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls() >= 2 + 6; }, 20000));
    // Five intervals of 300 ms make 1500 ms, and the factor of 9/10 lowers that to 1350 ms to
    // allow for timer slack.
    EXPECT_GE(clock.elapsed(), 5 * interval.count() * 9 / 10);
}

TEST_F(FriendsControllerTest, CharactersEditedBeforeTheListArrivedGoOnTopOfIt)
{
    // Reads what the service stores for orvyn, asking it directly with the password.
    const auto storedNames = [&] {
        QStringList names;
        const QVariant list = callService(QStringLiteral("friends.getCharacters"), { u"orvyn"_s, u"secret"_s });
        for (const QVariant &record : list.toList())
            names.append(characterTitle(record.toMap()));
        return names;
    };
    // Adds an empty row at the end and then sets its name and its server, which are two separate
    // edits.
    const auto addCharacter = [&](const QString &name, const QString &server) {
        const qsizetype row = m_controller->characters().size();
        m_controller->insertObjectInCharacters(QVariantMap(), row);
        m_controller->setCharacterValue(row, kName, name);
        m_controller->setCharacterValue(row, kServer, server);
    };
    typeSignIn(QStringLiteral("orvyn"), QStringLiteral("secret"));

    // Signed out: the edit stays here; the service's list is not replaced by it.
    addCharacter(u"Vey"_s, u"Alleria"_s);
    QTest::qWait(200);
    EXPECT_EQ(serviceCalls(), QStringList());
    m_controller->connect(nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return serviceCalls().filter(u"friends.updateCharacters orvyn"_s).size() == 1; }, 10000));
    const QStringList all { u"Orvyn on Kaldun"_s, u"Mira on Stormhold"_s, u"Vey on Alleria"_s };
    EXPECT_EQ(m_controller->characterTitles(), all);
    EXPECT_EQ(m_menu.characterItems, all);
    EXPECT_EQ(storedNames(), all);

    // The characters answer of the next sign-in fails: a new character waits, and the list is
    // asked for again.
    m_controller->connect(nullptr);
    callService(QStringLiteral("test.failNext"), { u"friends.getCharacters"_s });
    m_controller->connect(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_alerts.alerts().isEmpty(); }, 10000));
    QTest::qWait(200);
    // Tam is added after the failed answer. He is expected to be uploaded along with the full list
    // once it is asked for again.
    addCharacter(u"Tam"_s, u"Kaldun"_s);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return serviceCalls().filter(u"friends.updateCharacters orvyn"_s).size() == 2; }, 10000));
    const QStringList more = all + QStringList { u"Tam on Kaldun"_s };
    EXPECT_EQ(m_controller->characterTitles(), more);
    EXPECT_EQ(storedNames(), more);
    EXPECT_EQ(m_menu.characterItems, more);
}

TEST_F(FriendsControllerTest, AFriendMarkedNotifyWhoStartsPlayingIsAnnouncedOnce)
{
    QStringList notified;
    m_controller->setPlayingNotifier(
        [&](const QString &name, const QString &character) { notified.append(name + u'|' + character); });
    // The third value, when true, makes the service fail the next poll before giving this answer.
    const auto answer = [&](const QVariantList &friends, bool failFirst = false) {
        callService(QStringLiteral("test.setFriends"), { u"orvyn"_s, friends, failFirst });
    };
    // Returns -1 for an id that is not in the list.
    const auto statusOf = [&](const QString &id) {
        for (const QVariant &entry : m_controller->friends()) {
            if (entry.toMap().value(kId).toString() == id)
                return entry.toMap().value(kStatus).toInt();
        }
        return -1;
    };
    const auto waitStatus
        = [&](const QString &id, int status) { return QTest::qWaitFor([&] { return statusOf(id) == status; }, 10000); };
    answer({ friendRecord(u"42"_s, u"Brannoc"_s, 1), friendRecord(u"7"_s, u"Sefa"_s, 1),
        friendRecord(u"11"_s, u"Idris"_s, 1) });
    typeSignIn(QStringLiteral("orvyn"), QStringLiteral("secret"));
    m_controller->connect(nullptr);
    ASSERT_TRUE(waitStatus(u"11"_s, 1));

    // Marked in the window's friends tree, by id: a local rename keeps the mark.
    FriendsTreeModel tree(m_controller.get());
    // Rows 0 and 2 are Brannoc and Idris, in the order of the answer. The marks are stored by id,
    // as the next check shows.
    ASSERT_TRUE(tree.setData(tree.index(0, FriendsTreeModel::NotifyColumn), Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(tree.setData(tree.index(2, FriendsTreeModel::NotifyColumn), Qt::Checked, Qt::CheckStateRole));
    // Renaming Brannoc locally keeps his mark, and the notification uses the local name.
    ASSERT_TRUE(tree.setData(tree.index(0, FriendsTreeModel::NameColumn), u"My Brannoc"_s));
    EXPECT_EQ(m_store.stringList(TWFriendsController::kNotifyFriendsKey), (QStringList { u"42"_s, u"11"_s }));
    EXPECT_EQ(tree.data(tree.index(1, FriendsTreeModel::NotifyColumn), Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // Brannoc (marked) and Sefa (not marked) start playing: one notification.
    answer({ friendRecord(u"42"_s, u"Brannoc"_s, 2, u"Vey on Alleria"_s),
        friendRecord(u"7"_s, u"Sefa"_s, 2, u"Sefa on Kaldun"_s), friendRecord(u"11"_s, u"Idris"_s, 1) });
    // Waiting for Sefa's status 2 makes sure the whole answer has been merged before the
    // notifications are checked.
    ASSERT_TRUE(waitStatus(u"7"_s, 2));
    EXPECT_EQ(notified, QStringList { u"My Brannoc|Vey on Alleria"_s });

    // Stopping and starting again within five minutes is not announced again.
    answer({ friendRecord(u"42"_s, u"Brannoc"_s, 1), friendRecord(u"11"_s, u"Idris"_s, 1) });
    ASSERT_TRUE(waitStatus(u"42"_s, 1));
    answer({ friendRecord(u"42"_s, u"Brannoc"_s, 2, u"Vey on Alleria"_s), friendRecord(u"11"_s, u"Idris"_s, 1) });
    ASSERT_TRUE(waitStatus(u"42"_s, 2));

    // Idris starts while the player's own poll fails: the next answered poll compares with the last
    // answered one, and announces him.
    answer({ friendRecord(u"11"_s, u"Idris"_s, 2, u"Idris on Kaldun"_s) }, true);
    ASSERT_TRUE(waitStatus(u"11"_s, 2));
    EXPECT_FALSE(m_alerts.alerts().isEmpty()) << "the failed poll";
    EXPECT_EQ(notified, (QStringList { u"My Brannoc|Vey on Alleria"_s, u"Idris|Idris on Kaldun"_s }));

    // After a new sign-in the first poll only sets the scene again.
    m_controller->connect(nullptr);
    answer({ friendRecord(u"7"_s, u"Sefa"_s, 2, u"Sefa on Kaldun"_s) });
    m_controller->setNotifyForFriend(u"7"_s, true);
    m_controller->connect(nullptr);
    ASSERT_TRUE(waitStatus(u"7"_s, 2));
    // Sefa was already playing when the first poll of the new sign-in came in, so the count stays
    // at two.
    QTest::qWait(300);
    EXPECT_EQ(notified.size(), 2);
}

TEST_F(FriendsControllerTest, AWrongPasswordIsShownAsTheServiceFaultAndNeverLogged)
{
    LogCapture log;
    const QString secret = QStringLiteral("guess-never-logged");
    typeSignIn(QStringLiteral("orvyn"), secret);
    m_controller->connect(nullptr);
    // Each request of the sign-in comes back with the service's fault, so at least three alerts
    // appear, and all of them carry the same text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_alerts.alerts().size() >= 3; }, 10000));
    for (const AlertRequest &alert : m_alerts.alerts()) {
        EXPECT_EQ(alert.title, QStringLiteral("Tarnwick Error"));
        EXPECT_EQ(alert.message, QStringLiteral("Wrong user name or password."));
    }
    EXPECT_TRUE(m_controller->characters().isEmpty()) << "a nil characters answer empties the list";
    EXPECT_EQ(log.linesContaining(QStringLiteral("setFriendStatus: result was nil.  error")).size(), 1);
    // No logged line contains the password.
    EXPECT_TRUE(log.linesContaining(secret).isEmpty());
}

TEST_F(FriendsControllerTest, ClosingTheSearchSheetUploadsNothingUntilThisSignInsListHasArrived)
{
    FriendsWindow window(m_controller.get(), m_store);
    window.showWindow();
    ASSERT_TRUE(window.window());
    window.window()->findChild<QLineEdit *>(u"sUsername"_s)->setText(u"orvyn"_s);
    window.window()->findChild<QLineEdit *>(u"sPassword"_s)->setText(u"secret"_s);
    // Opens the add-friend sheet, gives it results directly, and adds the first result if there is
    // one. It then closes the sheet by rejecting it.
    const auto useTheSheet = [&](const QVariantList &found) {
        window.window()->findChild<QPushButton *>(u"addFriend"_s)->click();
        QDialog *sheet = window.searchSheet();
        ASSERT_TRUE(sheet);
        m_controller->recieveSearchResults(found);
        auto *results = sheet->findChild<QListView *>(u"table"_s);
        if (!found.isEmpty()) {
            results->setCurrentIndex(results->model()->index(0, 0));
            sheet->findChild<QPushButton *>(u"addButton"_s)->click();
        }
        sheet->reject();
    };
    const auto uploads = [&] { return serviceCalls().filter(u"friends.updateFriends"_s); };

    // Signed in and out again: the list is empty here, the service still has every friend.
    m_controller->connect(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller->friends().size() == 4; }, 10000));
    m_controller->connect(nullptr);
    useTheSheet({});
    // Ash is added while signed out. The first sheet had no results, and both closings upload
    // nothing.
    useTheSheet({ friendRecord(u"5"_s, u"Ash"_s, 1) });
    QTest::qWait(300);
    EXPECT_EQ(uploads(), QStringList()) << "signed out, nothing replaces the service's list";

    // At the next sign-in the addition goes on top of the list that arrives.
    m_controller->connect(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !uploads().isEmpty(); }, 10000));
    // Ash, with id 5, goes in front of the four ids that arrived: 42, 7, 9 and 11.
    EXPECT_EQ(uploads(), QStringList { u"friends.updateFriends orvyn [5,42,7,9,11]"_s });

    // A sign-in whose first poll fails (no network yet): a player added then waits for the list.
    m_controller->connect(nullptr);
    callService(QStringLiteral("test.failNext"), { u"friends.allStatus"_s });
    // The longer interval lets Birk be added after the failed poll and before the next one brings
    // the list.
    m_controller->setPollInterval(600ms);
    m_controller->connect(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_alerts.alerts().isEmpty(); }, 10000));
    useTheSheet({ friendRecord(u"8"_s, u"Birk"_s, 1) });
    QTest::qWait(100);
    // Only the earlier upload exists so far: Birk waits for the list.
    EXPECT_EQ(uploads().size(), 1) << "not a list of that player alone";
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploads().size() == 2; }, 10000));
    EXPECT_EQ(uploads().last(), u"friends.updateFriends orvyn [8,42,7,9,11]"_s);
}

TEST_F(FriendsControllerTest, LocalAdditionsStayWithTheAccountTheyWereMadeUnder)
{
    const auto addCharacter = [&](const QString &name, const QString &server) {
        const qsizetype row = m_controller->characters().size();
        m_controller->insertObjectInCharacters(QVariantMap(), row);
        m_controller->setCharacterValue(row, kName, name);
        m_controller->setCharacterValue(row, kServer, server);
    };
    const auto friendIds = [&] {
        QStringList ids;
        for (const QVariant &entry : m_controller->friends())
            ids.append(entry.toMap().value(kId).toString());
        return ids;
    };
    // Made while signed out under a mistyped name.
    typeSignIn(u"orvym"_s, u"secret"_s);
    addCharacter(u"Vey"_s, u"Alleria"_s);
    m_controller->insertObjectInFriends(friendRecord(u"5"_s, u"Ash"_s, 1), 0);

    typeSignIn(u"orvyn"_s, u"secret"_s);
    m_controller->connect(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller->charactersArrived(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller->friendsArrived(); }, 10000));
    // The extra 300 ms gives any upload from the additions time to reach the service.
    QTest::qWait(300);
    const QStringList own { u"Orvyn on Kaldun"_s, u"Mira on Stormhold"_s };
    EXPECT_EQ(m_controller->characterTitles(), own);
    EXPECT_EQ(m_menu.characterItems, own);
    // Ash and Vey were made under another name, so they neither show up for orvyn nor go out.
    EXPECT_FALSE(friendIds().contains(u"5"_s));
    EXPECT_EQ(serviceCalls().filter(u"friends.updateCharacters"_s), QStringList());
    EXPECT_EQ(serviceCalls().filter(u"friends.updateFriends"_s), QStringList());

    // Signed in under the name they were made under, they come back.
    m_controller->connect(nullptr);
    typeSignIn(u"orvym"_s, u"secret"_s);
    // Signing out and in as orvym brings back what was made under that name. Both calls return
    // before any answer arrives, so only the local additions are in the lists.
    m_controller->connect(nullptr);
    EXPECT_EQ(m_controller->characterTitles(), QStringList { u"Vey on Alleria"_s });
    EXPECT_EQ(friendIds(), QStringList { u"5"_s });
}

TEST_F(FriendsControllerTest, AKeychainThatFailsIsAskedAgainAndNothingGoesOutWithAnEmptyPassword)
{
    // No Secret Service answers in this test's session: every read fails.
    LogCapture log;
    // A stored user name and no typed password make the controller ask the keychain, and that read
    // fails.
    m_store.setObject(QStringLiteral("username"), QStringLiteral("orvyn"));
    // Sets the starting spacing between keychain retries to 150 ms; the spacing grows after that.
    m_controller->setKeychainRetrySpacing(150ms);
    QSignalSpy notices(m_controller.get(), &TWFriendsController::notice);
    m_controller->startUp();
    m_controller->connect(nullptr);
    ASSERT_TRUE(m_controller->connected());
    // 1.5 s is about fifteen 100 ms polls.
    QTest::qWait(1500);
    EXPECT_EQ(serviceCalls(), QStringList()) << "no request with an empty password";
    EXPECT_TRUE(m_alerts.alerts().isEmpty()) << "no \"Wrong user name or password.\" at every poll";
    EXPECT_EQ(notices.count(), 1);
    EXPECT_EQ(log.linesContaining(QStringLiteral("The keychain did not answer")).size(), 1);
    const qsizetype asked
        = log.linesContaining(QStringLiteral("Keychain: asking again for the password of orvyn")).size();
    EXPECT_GE(asked, 2) << "asked again at later polls";
    EXPECT_LE(asked, 6) << "with growing spacing, not at every one of about fifteen polls";

    // The player types the password: what was kept goes out with it at the next poll.
    typeSignIn(u"orvyn"_s, u"secret"_s);
    QStringList first = waitForCalls(3).mid(0, 3);
    first.sort();
    EXPECT_EQ(first,
        (QStringList {
            u"friends.allStatus orvyn"_s, u"friends.getCharacters orvyn"_s, u"friends.updateStatus orvyn 1  "_s }));
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
}

TEST_F(FriendsControllerTest, NoStatusGoesOutAfterSignOutWhenAnAlertCloses)
{
    HoldingAlertPresenter alerts;
    m_controller->setAlertPresenter(&alerts);
    typeSignIn(QStringLiteral("orvyn"), QStringLiteral("secret"));
    m_controller->connect(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller->friends().size() == 4; }, 10000));
    // A poll fails; while its alert is open the game starts (its status waits) and the player
    // signs out.
    alerts.hold = 600ms;
    alerts.whileOpen = [&] {
        m_controller->appStarted();
        m_controller->connect(nullptr);
    };
    // Makes the next allStatus call fail, so the next poll opens the held alert.
    callService(QStringLiteral("test.failNext"), { u"friends.allStatus"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.alerts.isEmpty() && alerts.open == 0; }, 10000));
    QTest::qWait(400);
    EXPECT_FALSE(m_controller->connected());
    // Only the status 1 of the sign-in was sent; the status 2 held back was dropped at the
    // sign-out.
    EXPECT_EQ(serviceCalls().filter(u"friends.updateStatus"_s), QStringList { u"friends.updateStatus orvyn 1  "_s })
        << "only the sign-in's own status";
    m_controller->setAlertPresenter(&m_alerts);
}

TEST_F(FriendsControllerTest, TheTreeKeepsSelectionExpansionAndAnEditThroughPolls)
{
    typeSignIn(QStringLiteral("orvyn"), QStringLiteral("secret"));
    m_controller->connect(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller->friends().size() == 4; }, 10000));
    FriendsTreeModel model(m_controller.get());
    QTreeView view;
    view.setModel(&model);
    view.show();
    // Expands Brannoc's row, which has characters under it.
    view.expand(model.index(0, 0));
    view.selectionModel()->setCurrentIndex(
        model.index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Opens an editor on Idris's name, then types without committing.
    view.edit(model.index(3, 0));
    auto *editor = view.viewport()->findChild<QLineEdit *>();
    ASSERT_TRUE(editor);
    editor->setText(u"Idris the Bold"_s);

    // Three polls that change nothing.
    const qsizetype polls = serviceCalls().count(u"friends.allStatus orvyn"_s);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return serviceCalls().count(u"friends.allStatus orvyn"_s) >= polls + 3; }, 10000));
    QTest::qWait(150);
    EXPECT_TRUE(view.isExpanded(model.index(0, 0)));
    EXPECT_EQ(view.selectionModel()->selectedRows(), QModelIndexList { model.index(1, 0) });
    ASSERT_TRUE(view.viewport()->findChild<QLineEdit *>()) << "the rename being typed is still open";
    EXPECT_EQ(view.viewport()->findChild<QLineEdit *>()->text(), u"Idris the Bold"_s);

    // A poll that drops Brannoc and adds Ash: Sefa stays selected, as a row that moved up.
    callService(QStringLiteral("test.setFriends"),
        { u"orvyn"_s,
            QVariantList { friendRecord(u"7"_s, u"Sefa"_s, 1), friendRecord(u"9"_s, u"Tull"_s, 0),
                friendRecord(u"11"_s, u"Idris"_s, 2), friendRecord(u"5"_s, u"Ash"_s, 1) } });
    // Five entries: Brannoc is kept even though the answer does not mention him, and Ash is added
    // at row 4.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller->friends().size() == 5; }, 10000));
    EXPECT_EQ(model.rowCount(), 5) << "a friend no longer mentioned keeps its entry";
    EXPECT_EQ(view.selectionModel()->selectedRows(), QModelIndexList { model.index(1, 0) });
    EXPECT_EQ(model.data(model.index(4, 0)).toString(), u"Ash"_s);
}

TEST_F(FriendsControllerTest, APasswordNeverGoesOverPlainHttpToAnotherMachine)
{
    // Every request of this process goes through a recording proxy on 127.0.0.1, so a request to
    // the other machine's address would be seen here without leaving the machine.
    QTcpServer proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost));
    QStringList seen;
    // The first line a proxied client sends is its request line. The proxy records it and aborts
    // the connection, so the request goes no further.
    QObject::connect(&proxy, &QTcpServer::newConnection, &proxy, [&] {
        while (QTcpSocket *socket = proxy.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&seen, socket] {
                if (socket->canReadLine()) {
                    seen.append(QString::fromLatin1(socket->readLine()).trimmed());
                    socket->abort();
                }
            });
        }
    });
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.serverPort()));
    // The guard puts the application proxy back at every exit from the test, a failed ASSERT
    // included.
    const auto noProxy = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });

    // Plain http to a host other than this machine.
    m_store.setObject(QStringLiteral("ServerURL"), QStringLiteral("http://friends.example:8088"));
    // The controller is rebuilt so that it reads the new address.
    makeController();
    QSignalSpy notices(m_controller.get(), &TWFriendsController::notice);
    typeSignIn(QStringLiteral("orvyn"), QStringLiteral("secret"));
    m_controller->connect(nullptr);
    // The sign-in is refused on the spot: one alert, and at least one notice with the same text.
    EXPECT_FALSE(m_controller->connected());
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_EQ(m_alerts.alerts().first().title, u"Tarnwick Error"_s);
    EXPECT_EQ(m_alerts.alerts().first().message, u"Tarnwick sends your password only over https"_s);
    ASSERT_GE(notices.count(), 1);
    EXPECT_EQ(notices.first().first().toString(), u"Tarnwick sends your password only over https"_s);
    // Nor does anything else that carries the password.
    QLineEdit search(u"Bran"_s);
    m_controller->setSearchField(&search);
    m_controller->searchForFriend(nullptr);
    m_controller->appStarted();
    QLineEdit name(u"newbie"_s), pass(u"pw"_s), mail(u"n@example.org"_s);
    m_controller->setAccountForm({ &name, &pass, &mail });
    m_controller->createNewAccount(nullptr);
    QTest::qWait(300);
    // The search, the game start and the account creation all need the password, and none of them
    // reached the proxy.
    EXPECT_EQ(seen, QStringList());

    // The control: a request without a password to the same address does reach the proxy.
    FWXMLRPC client(QUrl(u"http://friends.example:8088/tarnwick/xmlrpc.php"_s));
    QObject target;
    client.xmlrpcMethod(u"test.echo"_s, {}, {}, &target, [](const QVariant &) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 10000));
    // Through an HTTP proxy, the request line carries the absolute URL.
    EXPECT_EQ(seen, QStringList { u"POST http://friends.example:8088/tarnwick/xmlrpc.php HTTP/1.1"_s });
}

TEST_F(FriendsControllerTest, OneModalAlertAtATimeAcrossTheApplication)
{
    // The application's gate, shared by the rule alerts and the friends controller.
    HoldingAlertPresenter screen;
    // The gate passes alerts to the screen one at a time. The controller shares it, so its alerts
    // queue behind this one.
    FriendsAlertGate gate;
    gate.setTarget(&screen);
    m_controller->shareAlertGate(&gate);
    typeSignIn(QStringLiteral("orvyn"), QStringLiteral("secret"));
    m_controller->connect(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller->friends().size() == 4; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller->charactersArrived(); }, 10000));

    // A rule alert stays open for a while; meanwhile a friends request fails, and polls come due.
    callService(QStringLiteral("test.failNext"), { u"friends.setCurrentCharacter"_s });
    screen.hold = 900ms;
    screen.whileOpen = [&] { m_controller->sendCurrentCharacter(u"Orvyn on Kaldun"_s); };
    const qsizetype pollsBefore = serviceCalls().count(u"friends.allStatus orvyn"_s);
    // Blocks for the 900 ms hold inside the held alert's nested loop, which is nine poll
    // intervals.
    gate.runModal({ u"WoW Server Alert"_s, u"Kaldun is now Low."_s, { u"OK"_s } });
    const qsizetype pollsWhileOpen = serviceCalls().count(u"friends.allStatus orvyn"_s) - pollsBefore;
    // At most one poll, one that may already have been on its way when the alert opened.
    EXPECT_LE(pollsWhileOpen, 1) << "no polls start while another part's alert is open";
    // The fault is shown once the rule alert is closed, not on top of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.alerts.size() == 2 && screen.open == 0; }, 10000));
    EXPECT_EQ(screen.mostOpen, 1);
    EXPECT_EQ(screen.alerts.at(0).title, u"WoW Server Alert"_s);
    EXPECT_EQ(screen.alerts.at(1).title, u"Tarnwick Error"_s);
    // The gate goes before the fixture's controller would.
    m_controller.reset();
}

} // namespace
