#pragma once

#include "core/DirectRealmSource.h"
#include "core/FWWoWServer.h"
#include "core/FeedReader.h"
#include "core/FeedReaderDelegate.h"
#include "core/RefreshUpdate.h"
#include "platform/SerialWorker.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

class QTimer;

// The refresh of the realm status: fetches the region's feed, reads it into the server list and
// hands the UI thread one RefreshUpdate per refresh. One refresh at a time; a request while one runs
// is skipped. Needs no widgets: whatever shows the update listens to `updated`.
//
// Threads: the update is built on the thread that reads the feed and posted to the thread this
// object lives in (the UI thread) by value. The change check runs on the reading thread after the
// update was posted, so the menu shows a change before its alert; the refresh ends (`finished`)
// only after the check.
class StatusRefresh : public QObject, private FeedReaderDelegate {
    Q_OBJECT

public:
    // Runs work later on the thread of context (the application passes UiThread::post).
    using PostToUi = std::function<void(QObject *context, std::function<void()> work)>;
    // Runs the alert rules over a refresh's load changes, on the reading thread.
    using ChangeCheck = std::function<void(const std::vector<RefreshUpdate::LoadChange> &changes)>;

    explicit StatusRefresh(PostToUi postToUi, QObject *parent = nullptr);
    ~StatusRefresh() override;

    void setChangeCheck(ChangeCheck check) { m_changeCheck = std::move(check); }

    // The periodic refresh (60 s in the product) on the worker thread.
    void startTimer();
    // Fetches and reads on the worker thread and returns at once.
    void refreshInBackground();
    // Fetches and reads on the calling thread; on the UI thread the update is applied before it returns.
    void refreshHere();
    // Reads an already fetched document as a fetch would have delivered it (tests, benchmarks).
    void refreshWith(const QByteArray &document);
    // The machine is back from sleep or its network has returned: one refresh now, or, when the
    // last such refresh was less than 10 s ago, one once those 10 s are over. The timer runs on.
    void refreshAfterWake(const QString &reason);
    // Leaves the current region for another: empties the list, says so (`regionLeft`) and refreshes
    // at once, or once the running refresh has ended.
    void changeRegion(int region);
    // Makes the next refresh build the menu again (what showed the list was emptied); that build
    // starts the server list afresh.
    void startOver();
    // The realm data now comes from elsewhere (another server, the API, another client): the list
    // and the menu start afresh, as for a region, and the new source is read in the background.
    void changeSource();
    // The secret of the API client for the direct source, read from the keychain on the UI thread.
    // Kept in memory only; any thread.
    void setApiSecret(const QString &clientId, const QString &secret);
    // Why the latest refresh read no feed (empty after one that did). For the log's reader and the
    // first-start window; never holds a secret.
    QString lastFailure() const;
    // Ends pending fetches at once and joins the worker; later requests do nothing.
    void stop();

    int region() const { return m_region.load(); }
    bool busy() const { return m_busy.load(); }
    // Whether a refresh has built the menu since the last start-over.
    bool built() const { return m_built.load(); }
    // A stop token that is asked to stop when the refresh ends for good.
    std::stop_token stopToken() const { return m_stop.get_token(); }

    // A copy of the server records, taken under the list's lock.
    std::vector<FWWoWServer> serverRecords();
    void setServers(std::vector<FWWoWServer> servers);
    QStringList serverNames() const;
    // The list's lock; a refresh takes it only while it touches the list, never while it calls out.
    std::mutex &serversLock() const { return m_reader.serversLock(); }

signals:
    // On the UI thread, once per refresh, before the change check.
    void updated(const RefreshUpdate &update);
    // The list belongs to another region now; what showed the old one is emptied.
    void regionLeft();
    // A refresh ended (whatever its outcome) after its update and its change check.
    void finished(bool feedRead);

private:
    // FeedReaderDelegate, on the reading thread: each event becomes a step of the update.
    void feedStarted(const std::optional<QDateTime> &updated) override;
    void realmStarted(const QString &groupName) override;
    void serverAdded(const QString &name, bool online, const QString &loadText, const QString &typeText) override;
    void serverChanged(const QString &name, Load::Code load, Load::Code previousLoad, const QString &typeText) override;
    void feedEnded() override;

    bool begin();
    RefreshUpdate fetchAndRead();
    std::optional<QByteArray> fetchFromServer(int region);
    std::optional<QByteArray> fetchFromApi(const RealmSource &source, int region);
    void noteFailure(const QString &failure);
    RefreshUpdate read(const QByteArray &document);
    // Hands the update over (posted from another thread, at once on the UI thread), runs the change
    // check and ends the refresh.
    void deliver(RefreshUpdate update);
    void end(bool feedRead);
    void rebuildForRegion();
    void startWakeRefresh();

    mutable FeedReader m_reader;
    PostToUi m_postToUi;
    ChangeCheck m_changeCheck;
    std::atomic<int> m_region { -1 };
    std::atomic<bool> m_busy { false };
    std::atomic<bool> m_built { false };
    // The update of the running read; reading thread only.
    RefreshUpdate m_reading;

    // UI thread only: a region change or a wake-up refresh waiting for the running refresh to end.
    bool m_rebuildPending = false;
    bool m_sourceChangePending = false;
    bool m_refreshAfterEnd = false;
    QTimer *m_timer = nullptr;
    QElapsedTimer m_lastWakeRefresh;
    QTimer *m_wakeRefreshDelay = nullptr;

    // Reading thread only: the API's token and pauses outlive one refresh.
    DirectRealmSource m_direct;
    mutable std::mutex m_secretMutex;
    QString m_apiClientId;
    QString m_apiSecret;
    QString m_lastFailure;

    // Asked to stop when the refresh goes: pending fetches end at once, so the worker can be joined
    // before the objects it uses are destroyed.
    std::stop_source m_stop;
    // The one thread that fetches and reads, for every refresh.
    SerialWorker m_worker;
};
