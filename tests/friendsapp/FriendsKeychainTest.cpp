/*
 * Exercises FriendsKeychain against a running Secret Service, FriendsCredentials choosing between
 * the sign-in fields, the stored user name and the keychain, and TWFriendsController holding its
 * requests until the keychain answers. Every fixture gets a freshly generated service name.
 * storedPassword reads back through a separate FriendsKeychain to see what a later run would find.
 * SlowKeyring stops the keyring daemon whose pid the environment names, so a read stays pending
 * while the code under test carries on. The last test runs where nothing serves the Secret
 * Service, and checks that failures are logged once and never include the password.
 */
#include "platform/FriendsKeychain.h"
#include "app/friends/FriendsCredentials.h"
#include "app/friends/TWFriendsController.h"
#include "core/friends/FWXMLRPC.h"
#include "core/friends/FriendsService.h"
#include "platform/UserDefaults.h"
#include "tests/fakes/FakeAlertPresenter.h"
#include "tests/friendsapp/LogCapture.h"
#include "tests/friendsapp/PythonFriendsService.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <memory>
#include <utility>

namespace {

// Each test uses its own service name, so items of one test never meet another's.
QString freshService()
{
    // A new random UUID each call.
    return QStringLiteral("Tarnwick-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool waitLoaded(FriendsKeychain &keychain, const QString &account)
{
    // qWaitFor keeps the event loop running so the asynchronous read can finish, and returns false
    // after 15 s.
    return QTest::qWaitFor([&] { return keychain.isLoaded(account); }, 15000);
}

bool waitWritten(QSignalSpy &spy, qsizetype count)
{
    // The spy's count is cumulative, so callers pass 1, then 2, and so on, as writes add up within
    // one test.
    return QTest::qWaitFor([&] { return spy.count() >= count; }, 15000);
}

// What a second run of the application would read for the account.
QString storedPassword(const QString &service, const QString &account)
{
    // A separate instance is used, so the answer does not come from m_keychain's own calls.
    FriendsKeychain fresh(service);
    fresh.load(account);
    // The three distinct results let an assertion tell a timeout, a missing item and a stored
    // value apart.
    if (!waitLoaded(fresh, account))
        return QStringLiteral("<no answer>");
    return fresh.hasItem(account) ? fresh.password(account) : QStringLiteral("<no item>");
}

class SecretServiceKeychain : public testing::Test {
protected:
    // Declaration order matters: m_keychain is built from m_service, and the spy watches
    // m_keychain.
    QString m_service = freshService();
    FriendsKeychain m_keychain { m_service };
    QSignalSpy m_written { &m_keychain, &FriendsKeychain::written };
};

TEST_F(SecretServiceKeychain, AddIsRefusedOverAnExistingItemAndChangeReplacesIt)
{
    m_keychain.load(QStringLiteral("orvyn"));
    ASSERT_TRUE(waitLoaded(m_keychain, QStringLiteral("orvyn")));
    EXPECT_FALSE(m_keychain.hasItem(QStringLiteral("orvyn")));
    // change() is refused while no item exists.
    EXPECT_FALSE(m_keychain.change(QStringLiteral("orvyn"), QStringLiteral("first"))) << "no item to change yet";

    ASSERT_TRUE(m_keychain.add(QStringLiteral("orvyn"), QStringLiteral("first")));
    ASSERT_TRUE(waitWritten(m_written, 1));
    // The test reads the second argument of written as the write's success flag.
    EXPECT_TRUE(m_written.at(0).at(1).toBool());
    EXPECT_EQ(storedPassword(m_service, QStringLiteral("orvyn")), QStringLiteral("first"));

    // add() over an existing item is refused, and the password in memory stays "first".
    EXPECT_FALSE(m_keychain.add(QStringLiteral("orvyn"), QStringLiteral("second")));
    EXPECT_EQ(m_keychain.password(QStringLiteral("orvyn")), QStringLiteral("first"));

    ASSERT_TRUE(m_keychain.change(QStringLiteral("orvyn"), QStringLiteral("third")));
    EXPECT_EQ(m_keychain.password(QStringLiteral("orvyn")), QStringLiteral("third")) << "kept in memory at once";
    ASSERT_TRUE(waitWritten(m_written, 2));
    EXPECT_EQ(storedPassword(m_service, QStringLiteral("orvyn")), QStringLiteral("third"));
    // A different account under the same service has no item.
    EXPECT_EQ(storedPassword(m_service, QStringLiteral("sefa")), QStringLiteral("<no item>")) << "one item per account";
}

class Credentials : public SecretServiceKeychain {
protected:
    // m_dir is declared first because the store's file lives inside it.
    QTemporaryDir m_dir;
    UserDefaults m_store { m_dir.filePath(QStringLiteral("tarnwick.plist")) };
    FriendsCredentials m_credentials { m_store, &m_keychain };

    // Writes through another instance, so m_keychain has not loaded the item and the test must
    // load it itself. An ASSERT here leaves only this helper, not the calling test.
    void storeItem(const QString &account, const QString &password)
    {
        FriendsKeychain other(m_service);
        QSignalSpy written(&other, &FriendsKeychain::written);
        ASSERT_TRUE(other.add(account, password));
        ASSERT_TRUE(waitWritten(written, 1));
    }
};

TEST_F(Credentials, BeforeTheWindowTheStoredUserAndTheKeychainAnswer)
{
    // With nothing stored, the user name is a null string and the password is empty.
    EXPECT_TRUE(m_credentials.username().isNull());
    EXPECT_EQ(m_credentials.password(), QString());

    storeItem(QStringLiteral("orvyn"), QStringLiteral("s3cret"));
    m_store.setObject(QStringLiteral("username"), QStringLiteral("orvyn"));
    // The read is for the stored user name, so the user name is set on the line above first.
    m_credentials.loadKeychainPassword();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_credentials.keychainPasswordLoaded(); }, 15000));
    EXPECT_EQ(m_credentials.username(), QStringLiteral("orvyn"));
    EXPECT_EQ(m_credentials.password(), QStringLiteral("s3cret"));
    EXPECT_EQ(m_credentials.passwrd(), QStringLiteral("s3cret"));
}

TEST_F(Credentials, TypedTextWinsOverWhatIsStored)
{
    m_store.setObject(QStringLiteral("username"), QStringLiteral("orvyn"));
    QLineEdit user;
    QLineEdit pass;
    m_credentials.setSignInFields(&user, &pass);

    // An empty field falls back; a field with text takes precedence.
    EXPECT_EQ(m_credentials.username(), QStringLiteral("orvyn"));
    user.setText(QStringLiteral("sefa"));
    pass.setText(QStringLiteral("typed"));
    EXPECT_EQ(m_credentials.username(), QStringLiteral("sefa"));
    EXPECT_EQ(m_credentials.password(), QStringLiteral("typed"));
}

TEST_F(Credentials, SetPasswrdAddsOrReplaces)
{
    m_store.setObject(QStringLiteral("username"), QStringLiteral("orvyn"));
    m_credentials.loadKeychainPassword();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_credentials.keychainPasswordLoaded(); }, 15000));

    // The first call adds an item for orvyn; the second replaces it, which is why the spy reaches
    // 2.
    m_credentials.setPasswrd(QStringLiteral("one"));
    ASSERT_TRUE(waitWritten(m_written, 1));
    EXPECT_EQ(storedPassword(m_service, QStringLiteral("orvyn")), QStringLiteral("one"));
    m_credentials.setPasswrd(QStringLiteral("two"));
    ASSERT_TRUE(waitWritten(m_written, 2));
    EXPECT_EQ(storedPassword(m_service, QStringLiteral("orvyn")), QStringLiteral("two"));
    // Refused once an item exists, and passwrd() keeps "two".
    EXPECT_FALSE(m_credentials.storeKeychainPassword(QStringLiteral("three")));
    EXPECT_EQ(m_credentials.passwrd(), QStringLiteral("two"));
}

TEST_F(Credentials, SaveInformationStoresTheUserAndReplacesAChangedPassword)
{
    storeItem(QStringLiteral("orvyn"), QStringLiteral("old"));
    m_store.setObject(QStringLiteral("username"), QStringLiteral("orvyn"));
    m_credentials.loadKeychainPassword();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_credentials.keychainPasswordLoaded(); }, 15000));

    QLineEdit user(QStringLiteral("orvyn"));
    QLineEdit pass(QStringLiteral("new"));
    m_credentials.setSignInFields(&user, &pass);
    // The password typed in the field differs from the loaded "old", so a replacement is written.
    m_credentials.saveInformation();
    ASSERT_TRUE(waitWritten(m_written, 1));
    EXPECT_EQ(storedPassword(m_service, QStringLiteral("orvyn")), QStringLiteral("new"));

    // Emptied fields store an empty user name and write no password.
    user.clear();
    pass.clear();
    // Empty fields write no password: the spy stays at 1, so the wait for 2 below only passes on
    // sefa's write.
    m_credentials.saveInformation();
    EXPECT_EQ(m_store.string(QStringLiteral("username")), QString());
    user.setText(QStringLiteral("sefa"));
    pass.setText(QStringLiteral("hers"));
    m_credentials.saveInformation();
    ASSERT_TRUE(waitWritten(m_written, 2));
    EXPECT_EQ(m_store.string(QStringLiteral("username")), QStringLiteral("sefa"));
    EXPECT_EQ(storedPassword(m_service, QStringLiteral("sefa")), QStringLiteral("hers"));
    // Switching users leaves orvyn's item as it was.
    EXPECT_EQ(storedPassword(m_service, QStringLiteral("orvyn")), QStringLiteral("new"));
}

// The keyring daemon of this run, stopped and resumed to stand for a Secret Service that is slow to
// answer (a locked keyring waiting for its password at login).
class SlowKeyring {
public:
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so known()
    // is then false.
    SlowKeyring()
        : m_pid(qEnvironmentVariableIntValue("TARNWICK_TEST_KEYRING_PID"))
    {
    }
    // Resumes on destruction, so a failed ASSERT cannot leave the daemon stopped for later tests.
    ~SlowKeyring() { resume(); }
    bool known() const { return m_pid > 0; }
    void pause()
    {
        ::kill(m_pid, SIGSTOP);
        m_paused = true;
    }
    void resume()
    {
        // exchange sends SIGCONT only when paused, so an explicit resume followed by the
        // destructor sends it once.
        if (std::exchange(m_paused, false))
            ::kill(m_pid, SIGCONT);
    }

private:
    pid_t m_pid;
    bool m_paused = false;
};

// One scenario of a save made while the keychain read is still pending.
struct SaveWhileReadingCase {
    const char *name;
    QString typed;
    QString stored; // afterwards, in the keychain and in the application's memory
};

TEST_F(Credentials, SavingWhileTheReadIsPendingNeverStoresAnEmptyPassword)
{
    SlowKeyring keyring;
    ASSERT_TRUE(keyring.known()) << "run through with_secret_service.sh keyring";
    const SaveWhileReadingCase cases[] = {
        { "an empty field keeps what is stored", QString(), QStringLiteral("s3cret") },
        { "a typed password replaces it, and the late read does not undo that", QStringLiteral("n3w"),
            QStringLiteral("n3w") },
    };
    // Each case uses a fresh service, so the first case's write cannot show up in the second.
    for (const SaveWhileReadingCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString service = freshService();
        {
            // The inner block destroys this writer before the keychain under test is built.
            FriendsKeychain other(service);
            QSignalSpy written(&other, &FriendsKeychain::written);
            ASSERT_TRUE(other.add(QStringLiteral("orvyn"), QStringLiteral("s3cret")));
            ASSERT_TRUE(waitWritten(written, 1));
        }
        FriendsKeychain keychain(service);
        FriendsCredentials credentials(m_store, &keychain);
        QSignalSpy written(&keychain, &FriendsKeychain::written);
        m_store.setObject(QStringLiteral("username"), QStringLiteral("orvyn"));

        // The window closes while the keychain has not answered yet.
        keyring.pause();
        credentials.loadKeychainPassword();
        QLineEdit user(QStringLiteral("orvyn"));
        QLineEdit pass(c.typed);
        credentials.setSignInFields(&user, &pass);
        credentials.saveInformation();
        keyring.resume();

        ASSERT_TRUE(QTest::qWaitFor([&] { return keychain.isLoaded(QStringLiteral("orvyn")); }, 15000));
        // Only the typed case expects a write.
        if (!c.typed.isEmpty()) {
            ASSERT_TRUE(waitWritten(written, 1));
        }
        // A short grace period so that a late stray write would raise the count above what is
        // expected.
        QTest::qWait(100);
        EXPECT_EQ(written.count(), c.typed.isEmpty() ? 0 : 1);
        EXPECT_EQ(storedPassword(service, QStringLiteral("orvyn")), c.stored);
        // With the fields cleared, password() falls back to what the credentials hold from the
        // keychain.
        credentials.setSignInFields(nullptr, nullptr);
        // Case one: an empty field keeps "s3cret". Case two: "n3w" stays even though the late read
        // returned "s3cret".
        EXPECT_EQ(credentials.password(), c.stored);
    }
}

// Requests of the friends controller against the stand-in service, whose password for orvyn is
// "secret", with the password only in the keychain.
class KeychainRequests : public Credentials {
protected:
    // A failed ASSERT in SetUp skips the test body. The store and the keychain item are prepared
    // before the controller is built.
    void SetUp() override
    {
        ASSERT_TRUE(m_python.running());
        ASSERT_TRUE(m_keyring.known()) << "run through with_secret_service.sh keyring";
        m_store.setObject(QStringLiteral("ServerURL"), m_python.baseUrl());
        m_store.setObject(QStringLiteral("username"), QStringLiteral("orvyn"));
        storeItem(QStringLiteral("orvyn"), QStringLiteral("secret"));
        // Made once the store names the service: the controller takes its endpoint from it.
        m_controller = std::make_unique<TWFriendsController>(m_store, &m_keychain, nullptr);
        m_controller->setAlertPresenter(&m_alerts);
    }

    // Asks the service for the calls it has recorded. Each call is joined with spaces: for
    // example, method "friends.search" with "orvyn" and "Bran" gives "friends.search orvyn Bran".
    QStringList serviceCalls()
    {
        FWXMLRPC client(QUrl(m_python.baseUrl() + FriendsService::endpointPath()));
        QVariant result;
        bool done = false;
        QObject target;
        client.xmlrpcMethod(QStringLiteral("test.calls"), {}, {}, &target, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        // EXPECT rather than ASSERT: on timeout the result stays invalid and an empty list is
        // returned.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        QStringList out;
        for (const QVariant &call : result.toList())
            out.append(call.toStringList().join(u' '));
        return out;
    }

    PythonFriendsService m_python;
    SlowKeyring m_keyring;
    FakeAlertPresenter m_alerts;
    std::unique_ptr<TWFriendsController> m_controller;
};

TEST_F(KeychainRequests, EveryRequestWaitsForTheKeychainWithinItsDeadline)
{
    // A game start while the keychain is still reading: the status waits for the password.
    m_keyring.pause();
    // startUp and appStarted run while the keychain read is stalled.
    m_controller->startUp();
    m_controller->appStarted();
    QTest::qWait(300);
    EXPECT_EQ(serviceCalls(), QStringList()) << "nothing goes out with an empty password";
    m_keyring.resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !serviceCalls().isEmpty(); }, 15000));
    QTest::qWait(100);
    // The two trailing spaces come from two empty arguments after the status 0.
    EXPECT_EQ(serviceCalls(), QStringList { QStringLiteral("friends.updateStatus orvyn 0  ") });
    EXPECT_TRUE(m_alerts.alerts().isEmpty()) << "the service took the keychain's password";

    // A sign-in at launch whose keychain does not answer in time: its requests are kept, the
    // player is told once, a search's progress ends at once, and everything goes out when the
    // keychain answers after all.
    LogCapture log;
    // A new instance has not loaded orvyn, so this controller must wait for its own read.
    FriendsKeychain slow(m_service);
    m_store.setObject(TWFriendsController::kSignOnAtLaunchKey, true);
    TWFriendsController controller(m_store, &slow, nullptr);
    controller.setAlertPresenter(&m_alerts);
    // A 300 ms deadline, matching the 0.3 s named in the expected log line.
    controller.setKeychainWait(std::chrono::milliseconds(300));
    QSignalSpy notices(&controller, &TWFriendsController::notice);
    QSignalSpy searchEnded(&controller, &TWFriendsController::searchFinished);
    QLineEdit search(QStringLiteral("Bran"));
    controller.setSearchField(&search);
    m_keyring.pause();
    controller.startUp();
    // The search and the character change are issued while the keychain is stalled, so they are
    // held too.
    controller.searchForFriend(nullptr);
    controller.sendCurrentCharacter(QStringLiteral("Mira on Stormhold"));
    // 900 ms spans three deadlines, so a notice repeated at each poll would show in the count.
    QTest::qWait(900);
    EXPECT_EQ(log.linesContaining(QStringLiteral("Keychain: no answer for the password of orvyn within 0.3 s; "
                                                 "the requests to the friends service wait for it"))
                  .size(),
        1)
        << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(notices.count(), 1) << "said once, not at every poll";
    EXPECT_EQ(searchEnded.count(), 1) << "the search's progress does not run on";
    // The one call is the updateStatus from the first part of the test.
    EXPECT_EQ(serviceCalls().size(), 1) << "nothing went out with an empty password";
    m_keyring.resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.characters().size() == 2; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return serviceCalls().size() >= 6; }, 15000));
    // Skips the first part's call and takes the five late ones. They are sorted because their
    // order is not fixed.
    QStringList late = serviceCalls().mid(1, 5);
    late.sort();
    EXPECT_EQ(late,
        (QStringList { QStringLiteral("friends.allStatus orvyn"), QStringLiteral("friends.getCharacters orvyn"),
            QStringLiteral("friends.search orvyn Bran"),
            QStringLiteral("friends.setCurrentCharacter orvyn Mira on Stormhold"),
            QStringLiteral("friends.updateStatus orvyn 1  ") }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.searchResults().isEmpty(); }, 15000));
    EXPECT_TRUE(m_alerts.alerts().isEmpty());

    // Requests kept for the keychain are dropped at sign-out: no status of the ended sign-in.
    m_keyring.pause();
    FriendsKeychain another(m_service);
    // A third controller on yet another instance, so its read is pending when it signs out.
    TWFriendsController third(m_store, &another, nullptr);
    third.setAlertPresenter(&m_alerts);
    third.startUp();
    ASSERT_TRUE(third.connected());
    // connected() was true just before, so this call signs out.
    third.connect(nullptr);
    // Counted after sign-out and before resuming, so any held request sent later would raise the
    // count.
    const qsizetype before = serviceCalls().size();
    m_keyring.resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return another.isLoaded(QStringLiteral("orvyn")); }, 15000));
    QTest::qWait(300);
    EXPECT_EQ(serviceCalls().size(), before) << serviceCalls().join(u'\n').toStdString();
}

// Run on a bus where nothing serves the Secret Service.
TEST(NoSecretService, FailuresAreSilentWithOneLogLineWithoutThePassword)
{
    // Capture starts before the keychain exists, so no log line is missed.
    LogCapture log;
    const QString secret = QStringLiteral("hunter2-never-logged");
    FriendsKeychain keychain(freshService());
    QSignalSpy written(&keychain, &FriendsKeychain::written);

    keychain.load(QStringLiteral("orvyn"));
    ASSERT_TRUE(waitLoaded(keychain, QStringLiteral("orvyn")));
    // A failed read leaves an empty password, no item and exactly one log line.
    EXPECT_EQ(keychain.password(QStringLiteral("orvyn")), QString());
    EXPECT_FALSE(keychain.hasItem(QStringLiteral("orvyn")));
    EXPECT_EQ(log.linesContaining(QStringLiteral("Keychain: could not read")).size(), 1)
        << log.lines().join(u'\n').toStdString();

    // The return value is not checked; the written signal carries the failure instead.
    keychain.add(QStringLiteral("orvyn"), secret);
    ASSERT_TRUE(waitWritten(written, 1));
    EXPECT_FALSE(written.at(0).at(1).toBool());
    EXPECT_EQ(log.linesContaining(QStringLiteral("Keychain: could not store")).size(), 1);
    // The password stays in memory even though storing it failed.
    EXPECT_EQ(keychain.password(QStringLiteral("orvyn")), secret) << "this run still signs in with it";
    // No captured line contains the secret's text.
    EXPECT_TRUE(log.linesContaining(secret).isEmpty());
}

} // namespace
