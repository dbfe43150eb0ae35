#pragma once

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>

class FriendsKeychain;
class UserDefaults;

// Where the friends requests take their user name and password from: the window's sign-in
// fields while they hold text, else the stored "username" and the keychain item of that account.
class FriendsCredentials : public QObject {
    Q_OBJECT
public:
    static const QString kUsernameKey;

    FriendsCredentials(UserDefaults &store, FriendsKeychain *keychain, QObject *parent = nullptr);

    // The window's sign-in fields, once it is loaded; absent fields count as empty.
    void setSignInFields(QLineEdit *username, QLineEdit *password);
    QLineEdit *usernameField() const { return m_usernameField; }
    QLineEdit *passwordField() const { return m_passwordField; }

    // A null text when no user name is typed or stored.
    QString username() const;
    QString password();
    // Stores the typed user name, then the typed password as the keychain item of that account.
    void saveInformation();

    bool storeKeychainPassword(const QString &password);
    // The password kept for the current user name; empty while its item is being read, when there
    // is none, or when the keychain fails.
    QString getKeychainPassword();
    bool changeKeychainPassword(const QString &password);
    QString passwrd() { return getKeychainPassword(); }
    void setPasswrd(const QString &password);

    // Starts reading the item of the current user name (at start and after a change of user).
    void loadKeychainPassword();
    // Whether the keychain has answered for the current user name.
    bool keychainPasswordLoaded() const;
    // Whether password() answers what the player means: a typed password, or the keychain's answer.
    bool passwordKnown() const;
    FriendsKeychain *keychain() const { return m_keychain; }

private:
    UserDefaults &m_store;
    FriendsKeychain *m_keychain;
    QPointer<QLineEdit> m_usernameField;
    QPointer<QLineEdit> m_passwordField;
};
