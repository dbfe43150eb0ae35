#include "app/friends/FriendsKeychain.h"
#include "app/friends/FriendsCredentials.h"
#include "platform/UserDefaults.h"
#include "tests/friendsapp/LogCapture.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

// Each test uses its own service name, so items of one test never meet another's.
QString freshService()
{
    return QStringLiteral("Tarnwick-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool waitLoaded(FriendsKeychain &keychain, const QString &account)
{
    return QTest::qWaitFor([&] { return keychain.isLoaded(account); }, 15000);
}

bool waitWritten(QSignalSpy &spy, qsizetype count)
{
    return QTest::qWaitFor([&] { return spy.count() >= count; }, 15000);
}

// What a second run of the application would read for the account.
QString storedPassword(const QString &service, const QString &account)
{
    FriendsKeychain fresh(service);
    fresh.load(account);
    if (!waitLoaded(fresh, account))
        return QStringLiteral("<no answer>");
    return fresh.hasItem(account) ? fresh.password(account) : QStringLiteral("<no item>");
}

class SecretServiceKeychain : public testing::Test {
protected:
    QString m_service = freshService();
    FriendsKeychain m_keychain { m_service };
    QSignalSpy m_written { &m_keychain, &FriendsKeychain::written };
};

TEST_F(SecretServiceKeychain, AddIsRefusedOverAnExistingItemAndChangeReplacesIt)
{
    m_keychain.load(QStringLiteral("orvyn"));
    ASSERT_TRUE(waitLoaded(m_keychain, QStringLiteral("orvyn")));
    EXPECT_FALSE(m_keychain.hasItem(QStringLiteral("orvyn")));
    EXPECT_FALSE(m_keychain.change(QStringLiteral("orvyn"), QStringLiteral("first"))) << "no item to change yet";

    ASSERT_TRUE(m_keychain.add(QStringLiteral("orvyn"), QStringLiteral("first")));
    ASSERT_TRUE(waitWritten(m_written, 1));
    EXPECT_TRUE(m_written.at(0).at(1).toBool());
    EXPECT_EQ(storedPassword(m_service, QStringLiteral("orvyn")), QStringLiteral("first"));

    EXPECT_FALSE(m_keychain.add(QStringLiteral("orvyn"), QStringLiteral("second")));
    EXPECT_EQ(m_keychain.password(QStringLiteral("orvyn")), QStringLiteral("first"));

    ASSERT_TRUE(m_keychain.change(QStringLiteral("orvyn"), QStringLiteral("third")));
    EXPECT_EQ(m_keychain.password(QStringLiteral("orvyn")), QStringLiteral("third")) << "kept in memory at once";
    ASSERT_TRUE(waitWritten(m_written, 2));
    EXPECT_EQ(storedPassword(m_service, QStringLiteral("orvyn")), QStringLiteral("third"));
    EXPECT_EQ(storedPassword(m_service, QStringLiteral("sefa")), QStringLiteral("<no item>")) << "one item per account";
}

class Credentials : public SecretServiceKeychain {
protected:
    QTemporaryDir m_dir;
    UserDefaults m_store { m_dir.filePath(QStringLiteral("tarnwick.plist")) };
    FriendsCredentials m_credentials { m_store, &m_keychain };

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
    EXPECT_TRUE(m_credentials.username().isNull());
    EXPECT_EQ(m_credentials.password(), QString());

    storeItem(QStringLiteral("orvyn"), QStringLiteral("s3cret"));
    m_store.setObject(QStringLiteral("username"), QStringLiteral("orvyn"));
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

    m_credentials.setPasswrd(QStringLiteral("one"));
    ASSERT_TRUE(waitWritten(m_written, 1));
    EXPECT_EQ(storedPassword(m_service, QStringLiteral("orvyn")), QStringLiteral("one"));
    m_credentials.setPasswrd(QStringLiteral("two"));
    ASSERT_TRUE(waitWritten(m_written, 2));
    EXPECT_EQ(storedPassword(m_service, QStringLiteral("orvyn")), QStringLiteral("two"));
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
    m_credentials.saveInformation();
    ASSERT_TRUE(waitWritten(m_written, 1));
    EXPECT_EQ(storedPassword(m_service, QStringLiteral("orvyn")), QStringLiteral("new"));

    // Emptied fields store an empty user name and write no password.
    user.clear();
    pass.clear();
    m_credentials.saveInformation();
    EXPECT_EQ(m_store.string(QStringLiteral("username")), QString());
    user.setText(QStringLiteral("sefa"));
    pass.setText(QStringLiteral("hers"));
    m_credentials.saveInformation();
    ASSERT_TRUE(waitWritten(m_written, 2));
    EXPECT_EQ(m_store.string(QStringLiteral("username")), QStringLiteral("sefa"));
    EXPECT_EQ(storedPassword(m_service, QStringLiteral("sefa")), QStringLiteral("hers"));
    EXPECT_EQ(storedPassword(m_service, QStringLiteral("orvyn")), QStringLiteral("new"));
}

// Run on a bus where nothing serves the Secret Service.
TEST(NoSecretService, FailuresAreSilentWithOneLogLineWithoutThePassword)
{
    LogCapture log;
    const QString secret = QStringLiteral("hunter2-never-logged");
    FriendsKeychain keychain(freshService());
    QSignalSpy written(&keychain, &FriendsKeychain::written);

    keychain.load(QStringLiteral("orvyn"));
    ASSERT_TRUE(waitLoaded(keychain, QStringLiteral("orvyn")));
    EXPECT_EQ(keychain.password(QStringLiteral("orvyn")), QString());
    EXPECT_FALSE(keychain.hasItem(QStringLiteral("orvyn")));
    EXPECT_EQ(log.linesContaining(QStringLiteral("Keychain: could not read")).size(), 1)
        << log.lines().join(u'\n').toStdString();

    keychain.add(QStringLiteral("orvyn"), secret);
    ASSERT_TRUE(waitWritten(written, 1));
    EXPECT_FALSE(written.at(0).at(1).toBool());
    EXPECT_EQ(log.linesContaining(QStringLiteral("Keychain: could not store")).size(), 1);
    EXPECT_EQ(keychain.password(QStringLiteral("orvyn")), secret) << "this run still signs in with it";
    EXPECT_TRUE(log.linesContaining(secret).isEmpty());
}

} // namespace
