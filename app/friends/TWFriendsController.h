#pragma once

#include "core/friends/FriendsService.h"

#include <QHash>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>

class AlertPresenter;
class FWXMLRPC;
class FriendsAlertGate;
class FriendsCredentials;
class FriendsKeychain;
class FriendsMenuOwner;
class GameWatcher;
class QAbstractButton;
class UserDefaults;

// The application's one connection to the friends service: signs in and out, polls the friends'
// statuses, publishes the user's own status, makes every request and merges the answers into its
// three lists, passing each change on to the status menu through its owner. Every operation works
// before the friends window exists; the window's widgets are attached when it is loaded.
class TWFriendsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connectedAsBool READ connectedAsBool NOTIFY connectedAsBoolChanged)
public:
    static constexpr std::chrono::milliseconds defaultPollInterval { std::chrono::seconds(60) };
    static const QString kShowOfflineUsersKey;
    static const QString kSignOnAtLaunchKey;
    // The ids of the friends whose start of play the player wants to hear of (a rename keeps it).
    static const QString kNotifyFriendsKey;
    // At most one notification per friend in this time.
    static constexpr std::chrono::milliseconds notifyQuietPeriod { std::chrono::minutes(5) };
    using PlayingNotifier = std::function<void(const QString &name, const QString &characterTitle)>;

    // The first controller created is the single instance; watcher may be null (no game tracking).
    TWFriendsController(
        UserDefaults &store, FriendsKeychain *keychain, GameWatcher *watcher, QObject *parent = nullptr);
    ~TWFriendsController() override;

    static TWFriendsController *sharedTWFriendsController();

    // Reads the stored account's password, starts watching the game when there is an account (or
    // at the first sign-in), then signs in when "signOnAtLaunch" is on.
    void startUp();

    void setOwner(FriendsMenuOwner *owner) { m_owner = owner; }
    FriendsMenuOwner *owner() const { return m_owner; }
    FWXMLRPC *rpc() const { return m_rpc; }
    // Where the friends alerts and the service's faults go; without one they are only logged.
    AlertPresenter *alertPresenter() const;
    void setAlertPresenter(AlertPresenter *alerts);
    // The application's one gate to modal alerts, shared with the rule alerts and the update check,
    // so a friends alert never opens on top of another and no poll starts while one is open.
    void shareAlertGate(FriendsAlertGate *gate);
    FriendsCredentials *credentials() const { return m_credentials; }
    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }
    // Shows a desktop notification when a friend marked "Notify" starts playing.
    void setPlayingNotifier(PlayingNotifier notifier) { m_playingNotifier = std::move(notifier); }
    bool notifyForFriend(const QString &id) const;
    void setNotifyForFriend(const QString &id, bool notify);
    // How long a request waits for the keychain's answer before it is given up.
    static constexpr std::chrono::milliseconds defaultKeychainWait { std::chrono::seconds(30) };
    void setKeychainWait(std::chrono::milliseconds wait) { m_keychainWait = wait; }
    // After a failed keychain read the next one waits at least this long, doubling up to a limit.
    static constexpr std::chrono::milliseconds defaultKeychainRetrySpacing { std::chrono::seconds(30) };
    void setKeychainRetrySpacing(std::chrono::milliseconds spacing)
    {
        m_keychainRetryFirst = m_keychainRetrySpacing = spacing;
    }

    // ---- connection ----
    void connect(QObject *sender);
    void connect();
    bool connected() const { return m_connected; }
    bool connectedAsBool() const { return m_connected; }
    void setConnected(bool connected) { m_connected = connected; }
    bool wowRunning() const { return m_wowRunning; }
    void updateOnTimer(QTimer *timer);
    void update() { requestFriendStatus(); }
    void appStarted();
    void appTerminated();
    // The application's launch command started the game: the watcher looks for it at once.
    void gameLaunched();

    // ---- requests ----
    void requestFriendStatus();
    void setStatus();
    void getCharacters(QObject *sender);
    void searchForFriend(QObject *sender);
    void sendFriends();
    void createNewAccount(QObject *sender);
    void sendCharacters(QObject *sender);
    void sendCurrentCharacter(const QString &characterTitle);

    // ---- result handlers ----
    void setFriendStatus(const QVariant &result);
    void recieveSearchResults(const QVariant &result);
    void returnWithCharacters(const QVariant &result);
    void accountCreated(const QVariant &result);
    void noReturnNeeded(const QVariant &) { }

    // ---- lists ----
    const QVariantList &friends() const { return m_friends; }
    const QVariantList &characters() const { return m_characters; }
    const QVariantList &searchResults() const { return m_searchResults; }
    // The character titles the submenu holds for the records of characters(), in list order, and
    // the key of each record's submenu item.
    const QStringList &characterTitles() const { return m_characterTitles; }
    const QList<quint64> &characterKeys() const { return m_characterKeys; }
    // Whether this sign-in's characters answer has arrived; before it, edits stay local.
    bool charactersArrived() const { return m_charactersArrived; }
    // Whether this sign-in's friends list has arrived (a poll was answered); before it, nothing
    // replaces the service's list.
    bool friendsArrived() const { return m_friendsArrived; }
    // A friend added from the search; nothing happens when its "id" is in the list already.
    void insertObjectInFriends(const QVariantMap &entry, qsizetype index);
    void removeObjectFromFriendsAtIndex(qsizetype index);
    // A local edit (the window renames friends); the friend's item follows, nothing is uploaded.
    void replaceObjectInFriendsAtIndex(qsizetype index, const QVariantMap &entry);
    // Removes the friend without telling the service.
    void removeFriend(qsizetype index);
    void insertObjectInCharacters(const QVariantMap &character, qsizetype index);
    void removeObjectFromCharactersAtIndex(qsizetype index);
    // An edit of one member of a character record; a new name or realm renames its submenu item
    // and uploads the characters.
    void setCharacterValue(qsizetype index, const QString &key, const QVariant &value);

    // ---- menu section ----
    // Visibility rule: an item exactly when offline friends are shown or the friend is not offline.
    bool hasMenuItem(const QVariantMap &entry) const;
    bool showOfflineUsers() const;
    void updateFriendsMenu();
    void updateForHidingOnline(bool showOffline);

    // ---- window parts, attached when the window is loaded ----
    struct AccountForm {
        QPointer<QLineEdit> username;
        QPointer<QLineEdit> password;
        QPointer<QLineEdit> email;
    };
    void setAccountForm(const AccountForm &form) { m_accountForm = form; }
    void setSearchField(QLineEdit *field) { m_searchString = field; }
    void setConnectButton(QAbstractButton *button);
    void setCreateNewAccountButton(QAbstractButton *button);

signals:
    void connectedAsBoolChanged(bool connected);
    // connect without a user name: the account form should come to the front.
    void accountFormRequested();
    void accountFormDone();
    void searchStarted();
    void searchFinished();
    void createStarted();
    void createFinished();
    void friendsChanged();
    void charactersChanged();
    void searchResultsChanged();
    // Something the player should read in the friends window (the keychain did not answer, the
    // service's address cannot carry a password); said once, not at every poll.
    void notice(const QString &text);

private:
    // Requests that need the password wait here until it is usable, each kind at most once, and go
    // out with what is current when they leave.
    struct Waiting {
        bool poll = false;
        bool status = false;
        bool characters = false;
        bool friendsUpload = false;
        bool charactersUpload = false;
        std::optional<QString> currentCharacter;
        std::optional<QString> search;
        bool any() const
        {
            return poll || status || characters || friendsUpload || charactersUpload || currentCharacter || search;
        }
    };

    void signIn();
    void signOut();
    void removeAllCharacterItems();
    void appendCharacter(const QVariant &record, const QString &account = {});
    // Local characters and friends made under another account are kept aside for it; its own come back.
    void takeUpLocalAdditions();
    // Sends what waits, when the password is usable; else waits for the keychain.
    void release();
    void waitForPassword();
    void askKeychainAgain();
    void keychainAnswered();
    void keychainGaveNoAnswer();
    void tellOnce(const QString &text);
    void endWaitingSearch();
    bool addressCarriesPassword() const;
    void refuseInsecureAddress(bool alert);
    void alertsClosed();
    void friendStartedPlaying(const QVariantMap &entry);
    // A local change of the characters: uploaded once this sign-in's list is here, else kept.
    void charactersEdited();
    int ownStatus() const;
    void send(const FriendsRequest &request, void (TWFriendsController::*handler)(const QVariant &));
    // Drops answers that belong to an earlier sign-in or arrive while signed out.
    FWXMLRPC::Callback forThisSession(void (TWFriendsController::*handler)(const QVariant &));
    QString username() const;
    void watchTheGameIfThereIsAnAccount();
    QString password();

    UserDefaults &m_store;
    FWXMLRPC *m_rpc;
    FriendsService m_service;
    FriendsCredentials *m_credentials;
    QPointer<GameWatcher> m_watcher;
    FriendsMenuOwner *m_owner = nullptr;

    QVariantList m_friends;
    QVariantList m_searchResults;
    QVariantList m_characters;
    QStringList m_characterTitles;
    QList<quint64> m_characterKeys;
    // The account a character was added under before its sign-in's list arrived; empty once it
    // belongs to a list the service has.
    QStringList m_characterAccounts;
    QHash<QString, QVariantList> m_charactersAside;
    // Friends added before this sign-in's list arrived, by id, with the account they were added under.
    QHash<QString, QString> m_unsentFriends;
    QHash<QString, QVariantList> m_friendsAside;
    quint64 m_nextCharacterKey = 1;
    bool m_charactersArrived = false;
    bool m_charactersRequested = false;
    bool m_friendsArrived = false;

    FriendsAlertGate *m_alertGate = nullptr;
    QPointer<QTimer> m_pollTimer;
    PlayingNotifier m_playingNotifier;
    QHash<QString, qint64> m_lastNotified;
    Waiting m_waiting;
    QTimer m_keychainDeadline;
    std::chrono::milliseconds m_keychainWait = defaultKeychainWait;
    std::chrono::milliseconds m_keychainRetryFirst = defaultKeychainRetrySpacing;
    std::chrono::milliseconds m_keychainRetrySpacing = defaultKeychainRetrySpacing;
    qint64 m_nextKeychainAsk = 0;
    QString m_told;
    bool m_refusalLogged = false;

    bool m_connected = false;
    bool m_wowRunning = false;
    int m_session = 0;
    std::chrono::milliseconds m_pollInterval = defaultPollInterval;

    AccountForm m_accountForm;
    QPointer<QLineEdit> m_searchString;
    QPointer<QAbstractButton> m_connectButton;
    QPointer<QAbstractButton> m_createNewAccount;
};
