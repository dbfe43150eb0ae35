/*
 * Resolves the friends sign-in user name and password, preferring non-empty text in the window's
 * fields and falling back to the stored user name and that account's keychain item. The field
 * pointers are QPointers read through textOf, so fields never set or already destroyed read as
 * empty. getKeychainPassword starts a load when the account's item is not loaded yet and returns
 * what the keychain holds at that moment. saveInformation stores the typed user name, but writes
 * an empty password only when the keychain reports the item absent.
 */
#include "app/friends/FriendsCredentials.h"

#include "core/friends/FriendsLog.h"
#include "platform/FriendsKeychain.h"
#include "platform/UserDefaults.h"

#include <QLineEdit>

const QString FriendsCredentials::kUsernameKey = QStringLiteral("username");

namespace {

QString textOf(const QLineEdit *field)
{
    // A null field reads as empty text.
    return field ? field->text() : QString();
}

} // namespace

FriendsCredentials::FriendsCredentials(UserDefaults &store, FriendsKeychain *keychain, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_keychain(keychain)
{
}

void FriendsCredentials::setSignInFields(QLineEdit *username, QLineEdit *password)
{
    m_usernameField = username;
    m_passwordField = password;
}

QString FriendsCredentials::username() const
{
    const QString typed = textOf(m_usernameField);
    if (!typed.isEmpty())
        return typed;
    if (!m_store.contains(kUsernameKey))
        return {};
    return m_store.string(kUsernameKey);
}

QString FriendsCredentials::password()
{
    const QString typed = textOf(m_passwordField);
    if (!typed.isEmpty())
        return typed;
    return getKeychainPassword();
}

void FriendsCredentials::saveInformation()
{
    // Without the window's fields there is nothing typed to save.
    if (!m_usernameField)
        return;
    m_store.setObject(kUsernameKey, m_usernameField->text());
    const QString typed = textOf(m_passwordField);
    // An empty field must never replace a stored password: while the keychain's read is still
    // pending (a locked keyring, a slow Secret Service) or has failed, an item may well exist.
    if (typed.isEmpty() && !m_keychain->isKnownAbsent(username())) {
        // The log line is written only when the keychain knows of no item for the account.
        if (!m_keychain->hasItem(username()))
            qCInfo(lcFriends).noquote() << QStringLiteral(
                "Keychain: the password field is empty and the keychain has not answered for %1; "
                "the stored password is left as it is")
                                               .arg(username());
        return;
    }
    // Saving over an existing item replaces its password, so a changed password is not dropped.
    setPasswrd(typed);
}

bool FriendsCredentials::storeKeychainPassword(const QString &password)
{
    return m_keychain->add(username(), password);
}

QString FriendsCredentials::getKeychainPassword()
{
    const QString account = username();
    // No account or no keychain gives an empty, non-null string.
    if (account.isEmpty() || !m_keychain)
        return QStringLiteral("");
    if (!m_keychain->isLoaded(account))
        m_keychain->load(account);
    return m_keychain->password(account);
}

bool FriendsCredentials::changeKeychainPassword(const QString &password)
{
    return m_keychain->change(username(), password);
}

void FriendsCredentials::setPasswrd(const QString &password)
{
    // Changing the existing item comes first; a failed change falls back to adding a new item.
    if (!changeKeychainPassword(password))
        storeKeychainPassword(password);
}

void FriendsCredentials::loadKeychainPassword()
{
    if (m_keychain)
        m_keychain->load(username());
}

bool FriendsCredentials::passwordKnown() const
{
    return !textOf(m_passwordField).isEmpty() || keychainPasswordLoaded();
}

bool FriendsCredentials::keychainPasswordLoaded() const
{
    const QString account = username();
    // With no account or no keychain there is nothing to wait for, so it counts as loaded.
    return account.isEmpty() || !m_keychain || m_keychain->isLoaded(account);
}
