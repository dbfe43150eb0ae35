#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class FirstStartWindow;
class FriendsKeychain;
class PreferencesWindow;
class StatusMenu;
class StatusRefresh;
class UserDefaults;

// Where realm status comes from, at start and when the player chooses: the API client's secret from
// the keychain to the refresh, the "Realm data" box's wiring, and the first start of a fresh profile
// that found nothing (the first-start window, once per profile, and the menu's item that opens the
// choice until a source answers).
class RealmSourceSetup : public QObject {
    Q_OBJECT

public:
    // The key that records that a profile's first start was explained, so it is explained once.
    static const QString kExplainedKey;

    RealmSourceSetup(StatusRefresh &refresh, StatusMenu &menu, PreferencesWindow &preferences, UserDefaults &store,
        QObject *parent = nullptr);
    ~RealmSourceSetup() override;

    // The first refresh: at once, or, for the API, once the keychain has answered for the client
    // (at most a few seconds, so a silent keychain delays nothing for long).
    void start();

    FirstStartWindow *firstStartWindow() const;

signals:
    // The first-start window was opened (for tests and the log's reader).
    void firstStartExplained();

private:
    void refreshEnded(bool feedRead);
    void loadSecret(const QString &clientId);
    void secretLoaded(const QString &account);
    void secretChosen(const QString &clientId, const QString &secret);
    void sourceChanged();
    void chooseApi(bool api);
    void startFirstRefresh();

    StatusRefresh &m_refresh;
    StatusMenu &m_menu;
    PreferencesWindow &m_preferences;
    UserDefaults &m_store;
    FriendsKeychain *m_keychain = nullptr;
    QPointer<FirstStartWindow> m_firstStartWindow;
    bool m_firstRefreshStarted = false;
    bool m_firstRefreshEnded = false;
    // The client whose secret the refresh waits for before its first reading.
    QString m_awaitedAccount;
};
