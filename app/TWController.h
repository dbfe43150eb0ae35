#pragma once

// The application controller: owns the server list, the status item and its menu, the images and
// the refresh timer. Its operations are spread over several source files by concern:
//   TWController.cpp            start-up, refresh cycle, region change, termination, parse hand-off
//   TWController_Menu.cpp       realm groups, server items, header, "Updated" item, command items
//   TWController_Favorites.cpp  favourites and the default server
//   TWController_Commands.cpp   launching the game, web pages, quit
//   TWController_Alerts.cpp     rule check on load changes, alert actions, desktop notifications
//   TWController_Updates.cpp    update check
//   TWController_Crash.cpp      crash capture set-up
//   TWController_Tray.cpp       tray tooltip, refresh failures, the menu before the first build
//   TWController_Friends.cpp    the friends section and the "Currently Playing As..." submenu

#include "app/AlertActions.h"
#include "app/PreferencesServices.h"
#include "core/FWWoWServer.h"
#include "core/FeedReader.h"
#include "core/FeedReaderDelegate.h"
#include "core/TrayStatus.h"
#include "core/friends/FriendsMenuOwner.h"
#include "platform/SerialWorker.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

class AlertPresenter;
class QAction;
class QIcon;
class QImage;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class TWFriendsController;
class TWRules;

class TWController : public QObject,
                     public FriendsMenuOwner,
                     public ServerNameSource,
                     public AlertNotifier,
                     public UpdateCheckRunner,
                     private FeedReaderDelegate {
    Q_OBJECT

public:
    explicit TWController(QObject *parent = nullptr);
    ~TWController() override;

    // ---- load and type vocabulary (pure; forwards to StatusVocabulary) ----
    static Load::Code intForLoad(const QString &loadText);
    static QString stringForLoad(Load::Code load);
    static int intForType(const QString &typeText);

    // ---- lifecycle and refresh cycle (TWController.cpp) ----
    // Start-up: preferences, status item and menu, first fetch, timers, crash capture, observers.
    void awakeFromNib();
    // Status item and empty menu only (start-up steps 2 to 5); awakeFromNib calls it.
    void createStatusItem();
    // Fetches and parses on the calling thread. A request while another parse runs is skipped.
    void recieveList(QObject *sender);
    // Runs recieveList on the fetch worker and returns at once; skipped while a parse runs.
    void recieveListAndParse(QObject *sender);
    // Parses an already fetched document exactly as a fetch would (tests, benchmarks); from another
    // thread its menu changes reach the UI thread in one hand-off.
    void parseDocument(const QByteArray &document);
    // Observer of "updateUI": re-reads the region and rebuilds the menu when it changed.
    void prefChange(QObject *notification = nullptr);
    void saveChanges(QObject *notification);
    void saveChanges();

    // A copy of the server records, taken under the list's lock.
    std::vector<FWWoWServer> serverRecords();
    void setServers(std::vector<FWWoWServer> servers);
    QStringList serverNames() const override;
    // The list's lock; a parse takes it only while it touches the list, never while it calls out.
    std::mutex &serversLock() const { return m_reader.serversLock(); }

    int region() const { return m_region.load(); }
    bool firstRun() const { return m_firstRun.load(); }
    bool prefsSet() const { return m_prefsSet; }
    bool parsing() const { return m_parsing.load(); }
    std::optional<QDateTime> lastUpdate() const { return m_lastUpdate; }
    QMenu *menu() const { return m_menu.get(); }
    QSystemTrayIcon *statusItem() const { return m_menuItem; }

    // Reads "Region" and "Update" (and any other managed key) with their defaults. The one place
    // that decides where managed preferences come from.
    static QVariant managedPreference(const QString &key);

    // ---- realm groups and server items (TWController_Menu.cpp) ----
    void removeAllItems(QMenu *menu);
    void addRealm(const QString &groupName);
    void addServer(const QString &serverName, bool online, const QString &loadText, const QString &typeText);
    void editServer(const QString &serverName, Load::Code load, const QString &typeText);
    void addHeader();
    void updateDate();
    void finishMenu();
    qsizetype indexOfSecondSpacer() const;
    void createCurrentlyMenu();
    QMenu *getCurrentlySubmenu() const;
    bool firstFriend() const { return m_firstFriend; }
    void setFirstFriend(bool firstFriend) { m_firstFriend = firstFriend; }
    bool currentlyPlaying() const { return m_currentlyPlaying; }
    QString currentRealm() const { return m_currentRealm; }
    // The first item of the menu, in menu order, whose title is exactly title.
    static QAction *itemWithTitle(const QMenu *menu, const QString &title);
    // Menu titles are shown without mnemonics: an "&" in a server or group name stays an "&".
    static QString titleOf(const QAction *item);
    static void setTitle(QAction *item, const QString &title);

    // ---- favourites and the default server (TWController_Favorites.cpp) ----
    QString defaultServer();
    bool isFavorite(const QString &serverName);
    bool addFavorite(const QString &serverName);
    void removeFavorite(const QString &serverName);
    void serverSelected(QAction *item);
    void menuAddFavorite(QAction *item);
    void menuRemoveFavorite(QAction *item);
    void updateFavorite(QAction *item);
    void setAsDefault(QAction *item);
    void updateDefault(Load::Code load);

    // ---- menu commands (TWController_Commands.cpp) ----
    void launchWoW(QObject *sender);
    void wowdc(QObject *sender);
    void fws(QObject *sender);
    void fwb(QObject *sender);
    void quit(QObject *sender);
    // Where "World of Warcraft Website" leads for a region value.
    static QString gameWebsite(int region);

    // ---- tray tooltip and refresh state (TWController_Tray.cpp) ----
    // Before the first build the menu holds one disabled line saying so, above the command items.
    void showNotYetAvailable();
    void updateTrayToolTip();
    // "Updated %@" with the feed's time, without any note about failing fetches.
    QString updatedTitle() const;
    const TrayStatus &trayStatus() const { return m_trayStatus; }
    // The machine is back from sleep or its network has returned: one refresh now, or, when the
    // last such refresh was less than 10 s ago, one once those 10 s are over. The 60-s timer runs on.
    void refreshAfterWake(const QString &reason);

    // ---- seams filled by the preferences and friends work ----
    // "Preferences..." and "Friends..." call these when set.
    std::function<void()> showPreferencesPanel;
    std::function<void()> showFriendsPanel;
    // Friends controller: whether it is signed in, switching it off when the menu is emptied,
    // and adding its items at the end of a first build.
    std::function<bool()> friendsConnected;
    std::function<void()> friendsConnect;
    std::function<void()> updateFriendsMenu;

    // ---- friends section and character submenu (TWController_Friends.cpp) ----
    // Connects the friends hooks above to the controller and makes it the target of the submenu.
    void setFriendsController(TWFriendsController *friends);
    TWFriendsController *friendsController() const;
    void menuAddFriend(const QVariantMap &entry) override;
    void menuRemoveFriend(const QVariantMap &entry) override;
    void menuUpdateFriend(const QVariantMap &entry, const QString &oldTitle) override;
    QString menuStringForPerson(const QVariantMap &entry) const override;
    static QIcon menuSetImageForStatus(int status);
    static QString menuSetTooltipForFriend(int status);
    void addCurrentlyCharacter(const QString &title, quint64 record) override;
    void removeCurrentlyCharacter(quint64 record) override;
    void updateCurrentlyCharacter(const QString &newTitle, quint64 record) override;
    // Marks the chosen character and publishes it.
    void sendCurrentCharacter(QAction *item);
    // Friend items of the menu, top to bottom.
    QList<QAction *> friendItems() const;

    // ---- alerts (TWController_Alerts.cpp) ----
    // Runs on the thread that parses the feed; each action is performed on the UI thread.
    void checkRules(const QString &serverName, Load::Code newLoad, Load::Code previousLoad);
    // Performs the rule's action on the UI thread and returns once it has finished.
    void performAction(const TWRules &rule, Load::Code load);
    // Posts one "Alerts" desktop notification with this text.
    void growlWithDescription(const QString &description) override;
    // The same notification for a friend marked "Notify" who started playing: titled with the
    // friend's name, the character as its text.
    void growlFriendPlaying(const QString &name, const QString &characterTitle);
    // UI thread only; the text is plain (escaped for daemons that read markup).
    void postAlertsNotification(const QString &title, const QString &text);
    // What the desktop notification service is told about the application.
    static QVariantMap registrationDictionaryForGrowl();
    static QString applicationNameForGrowl();
    static QImage applicationIconDataForGrowl();
    AlertActions &alertActions() { return m_alertActions; }
    // Where alerts go: the presenter main passes in (before awakeFromNib, which hands it to the
    // preferences window); without one, message boxes. UI thread only.
    void setAlertPresenter(AlertPresenter *presenter) { m_alertPresenter = presenter; }
    AlertPresenter &alertPresenter() const;

private:
    AlertActions m_alertActions { this };
    AlertPresenter *m_alertPresenter = nullptr;

public:
    // ---- update check (TWController_Updates.cpp) ----
    void runUpdatesOnThread(QTimer *timer);
    void checkUpdates(QObject *sender) override;
    void checkUpdates();
    // Opens the download page after the user's "OK" (on the UI thread); QDesktopServices when unset.
    std::function<void(const QUrl &)> openDownloadPage;

    // ---- crash capture (TWController_Crash.cpp) ----
    void configureCrashReporter();

signals:
    // A parse ended (whatever its outcome) and every menu change it produced has been applied.
    void parseFinished();
    // Emitted on the UI thread for each load change a refresh found; the codes travel as plain ints,
    // the form signal spies and queued connections carry without registration.
    void loadChanged(const QString &serverName, int previousLoad, int load);

private:
    // FeedReaderDelegate: called on the parsing thread; their menu work joins the parse's batch.
    void feedStarted(const std::optional<QDateTime> &updated) override;
    void realmStarted(const QString &groupName) override;
    void serverAdded(const QString &name, bool online, const QString &loadText, const QString &typeText) override;
    void serverChanged(const QString &name, Load::Code load, Load::Code previousLoad, const QString &typeText) override;
    void feedEnded() override;

    // A menu operation of the running parse: done at once on the UI thread; from the parsing thread
    // it joins the parse's batch, which the UI applies in one go and in order.
    void onUiThread(std::function<void()> operation);
    // Hands the batch gathered so far to the UI thread (before an alert, and at the end of a parse).
    void handOverMenuChanges();
    // Ends a parse on the parsing thread: its batch, then endParse, in one hand-off.
    void handOverParse();
    // Records whether the parse that just ended read a feed, and shows it in the menu and tooltip.
    void noteFetchOutcome();
    bool beginParse();
    // Parses without handing the batch over; the caller does.
    void parse(const QByteArray &document);
    void fetchAndParse();
    void endParse();
    void rebuildForRegion();
    void emptyMenu(QMenu *menu);
    QAction *addDisabledItem(const QString &title);
    QAction *addCommand(const QString &title, void (TWController::*action)(QObject *));
    QAction *findFriendItem(const QVariantMap &entry, const QString &title) const;
    void fillCurrentlySubmenu(QMenu *submenu);

    QPointer<TWFriendsController> m_friends;

    mutable FeedReader m_reader;
    std::atomic<int> m_region { -1 };
    std::atomic<bool> m_firstRun { false };
    bool m_prefsSet = false;

    QSystemTrayIcon *m_menuItem = nullptr;
    std::unique_ptr<QMenu> m_menu;
    std::optional<QDateTime> m_lastUpdate;
    QString m_currentRealm;
    bool m_firstFriend = true;
    bool m_currentlyPlaying = false;
    QTimer *m_timer = nullptr;

    // Parse bookkeeping: one parse at a time, and the mode it runs in.
    std::atomic<bool> m_parsing { false };
    bool m_building = false; // parse thread: this parse lays out the menu
    bool m_rebuildPending = false;
    std::vector<std::function<void()>> m_parseBatch; // parsing thread only
    // The one thread that fetches and parses, for every refresh; update checks have their own, as
    // they may wait for the user's answer to an alert.
    SerialWorker m_fetchWorker;
    SerialWorker m_updateWorker;
    // Asked to stop when the controller goes: pending fetches end at once, so every thread it
    // started can be joined before the objects they use are destroyed.
    std::stop_source m_stop;

    TrayStatus m_trayStatus;
    // Wake-up refreshes: when the last one started, the one held back by the 10-s spacing, and one
    // asked for while a parse ran (it starts when that parse ends).
    QElapsedTimer m_lastWakeRefresh;
    QTimer *m_wakeRefreshDelay = nullptr;
    bool m_refreshAfterParse = false;
    void startWakeRefresh();
    // Set by the parsing thread when a document was read to the end of its feed.
    std::atomic<bool> m_feedRead { false };
};
