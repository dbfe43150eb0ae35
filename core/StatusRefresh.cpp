/*
 * Drives the realm status refresh. begin admits one refresh at a time through m_busy; fetchAndRead
 * fetches the document from the server feed or the API, chosen by settings read at each refresh;
 * and read lets the FeedReader call the delegate methods, which gather steps and load changes into
 * m_reading. deliver hands the finished update to the UI thread, runs the change check and calls
 * end, which clears m_busy and then starts a region rebuild, source change or wake refresh that
 * waited. Region and source changes empty the list and clear m_built, so the next feed builds the
 * menu afresh.
 */
#include "core/StatusRefresh.h"

#include "core/Preferences.h"
#include "core/RealmSource.h"
#include "core/StatusVocabulary.h"
#include "platform/HttpFetch.h"
#include "platform/ServiceAddress.h"

#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <utility>

Q_LOGGING_CATEGORY(lcRefresh, "tarnwick.refresh")

namespace {
// Set at build time through TARNWICK_REFRESH_INTERVAL_MS.
constexpr int kRefreshIntervalMs = TARNWICK_REFRESH_INTERVAL_MS;
// Sleep and network signals come in bursts (NetworkManager reports each step of a reconnect, a
// resume both a wake and a network return): one fetch per burst is enough.
constexpr int kWakeRefreshSpacingMs = 10'000;
} // namespace

StatusRefresh::StatusRefresh(PostToUi postToUi, QObject *parent)
    : QObject(parent)
    , m_reader(this)
    , m_postToUi(std::move(postToUi))
{
    // Registered with the meta-type system so RefreshUpdate can be carried by queued signal
    // connections.
    qRegisterMetaType<RefreshUpdate>();
}

StatusRefresh::~StatusRefresh()
{
    // Stopping first ends pending fetches and joins the worker before the members it uses are
    // destroyed.
    stop();
}

void StatusRefresh::stop()
{
    m_stop.request_stop();
    m_worker.stop();
}

void StatusRefresh::startTimer()
{
    // A second call keeps the one running timer instead of adding another.
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &StatusRefresh::refreshInBackground);
    m_timer->start();
}

std::vector<FWWoWServer> StatusRefresh::serverRecords()
{
    return m_reader.serversSnapshot();
}

void StatusRefresh::setServers(std::vector<FWWoWServer> servers)
{
    m_reader.replaceServers(std::move(servers));
}

QStringList StatusRefresh::serverNames() const
{
    std::lock_guard lock(m_reader.serversLock());
    const std::vector<FWWoWServer> &servers = m_reader.servers();
    QStringList names;
    names.reserve(qsizetype(servers.size()));
    for (const FWWoWServer &server : servers)
        names.append(server.serverName());
    return names;
}

// ---- one refresh ----

bool StatusRefresh::begin()
{
    if (m_stop.stop_requested())
        return false;
    bool expected = false;
    // The compare-exchange sets m_busy only when it was false, so of two requests racing on
    // different threads just one proceeds; the other is dropped, not queued, and every successful
    // begin is paired with one end.
    if (!m_busy.compare_exchange_strong(expected, true)) {
        qCDebug(lcRefresh) << "a feed parse is still running; this request is skipped";
        return false;
    }
    return true;
}

void StatusRefresh::refreshInBackground()
{
    if (!begin())
        return;
    // Here deliver runs on the worker thread, so it posts the update to the UI thread.
    m_worker.submit([this] { deliver(fetchAndRead()); });
}

void StatusRefresh::refreshHere()
{
    if (!begin())
        return;
    deliver(fetchAndRead());
}

void StatusRefresh::refreshWith(const QByteArray &document)
{
    if (!begin())
        return;
    deliver(read(document));
}

RefreshUpdate StatusRefresh::fetchAndRead()
{
    // The region comes from the preferences only while it is still -1; afterwards the value set by
    // changeRegion is used.
    if (m_region.load() == -1)
        m_region = Preferences::objectForKey(QStringLiteral("Region")).toInt();
    const RealmSource source = RealmSource::fromSettings();
    const std::optional<QByteArray> document = source.kind == RealmSource::Kind::Api
        ? fetchFromApi(source, m_region.load())
        : fetchFromServer(m_region.load());
    // A failed fetch changes nothing; the next tick tries again.
    if (!document)
        return RefreshUpdate {};
    RefreshUpdate update = read(*document);
    // A fetched document that never reached the end of a feed counts as a failure; a fully read
    // one resets the last failure to empty.
    noteFailure(update.feedRead ? QString() : QStringLiteral("the answer is not a realm feed"));
    return update;
}

std::optional<QByteArray> StatusRefresh::fetchFromServer(int region)
{
    const QString path = region == 0 ? QStringLiteral("/tarnwick/us.xml") : QStringLiteral("/tarnwick/eu.xml");
    const QUrl url = ServiceAddress::url(path);
    HttpFetch::Options options;
    // The stop token lets stop() end a fetch that is still waiting.
    options.stop = m_stop.get_token();
    const HttpFetch::Result result = HttpFetch::get(url, options);
    if (!result.body) {
        qCInfo(lcRefresh) << "feed fetch failed:" << url.toString() << result.error;
        noteFailure(result.error);
        return std::nullopt;
    }
    return result.body;
}

std::optional<QByteArray> StatusRefresh::fetchFromApi(const RealmSource &source, int region)
{
    QString secret;
    {
        std::lock_guard lock(m_secretMutex);
        // The stored secret is used only when it belongs to the client ID now in the settings; for
        // any other client the read goes ahead with an empty secret.
        if (m_apiClientId == source.clientId)
            secret = m_apiSecret;
    }
    const QString code = RealmSource::regionCode(region);
    const DirectRealmSource::Answer answer = m_direct.read(source, secret, code, m_stop.get_token());
    if (answer.outcome != DirectRealmSource::Outcome::Read) {
        qCInfo(lcRefresh).noquote() << "API reading failed:" << code << answer.error;
        noteFailure(answer.error);
        return std::nullopt;
    }
    qCInfo(lcRefresh).noquote() << "API reading:" << code << answer.realms << "realms";
    return answer.feed;
}

void StatusRefresh::noteFailure(const QString &failure)
{
    std::lock_guard lock(m_secretMutex);
    m_lastFailure = failure;
}

QString StatusRefresh::lastFailure() const
{
    std::lock_guard lock(m_secretMutex);
    return m_lastFailure;
}

void StatusRefresh::setApiSecret(const QString &clientId, const QString &secret)
{
    std::lock_guard lock(m_secretMutex);
    m_apiClientId = clientId;
    m_apiSecret = secret;
}

RefreshUpdate StatusRefresh::read(const QByteArray &document)
{
    m_reading = RefreshUpdate {};
    // building is fixed once from m_built before parsing, so every event of this document sees the
    // same value.
    m_reading.building = !m_built.load();
    // A broken document still returns the steps gathered before the error, with feedRead left
    // false.
    if (!m_reader.parse(document))
        qCInfo(lcRefresh) << "feed document is not well-formed:" << m_reader.lastError();
    // The exchange leaves m_reading empty for the next read.
    return std::exchange(m_reading, RefreshUpdate {});
}

void StatusRefresh::deliver(RefreshUpdate update)
{
    const bool feedRead = update.feedRead;
    const bool check = m_changeCheck && !update.changes.empty();
    const auto show = [this](const RefreshUpdate &shown) {
        // m_built is set only when a building update read its whole feed, so a first build that
        // broke off is tried again by the next refresh.
        if (shown.building && shown.feedRead)
            m_built = true;
        emit updated(shown);
    };
    // On the UI thread showing, checking and ending simply happen in order right here.
    if (QThread::currentThread() == thread()) {
        show(update);
        if (check)
            m_changeCheck(update.changes);
        end(feedRead);
        return;
    }
    if (!check) {
        m_postToUi(this, [this, show, update = std::move(update)] {
            show(update);
            end(update.feedRead);
        });
        return;
    }
    // The changes are copied before the update moves into the posted task; the check then runs on
    // this thread after that post, so the menu shows a change first, and end is posted last so
    // finished follows the check.
    std::vector<RefreshUpdate::LoadChange> changes = update.changes;
    m_postToUi(this, [show, update = std::move(update)] { show(update); });
    m_changeCheck(changes);
    m_postToUi(this, [this, feedRead] { end(feedRead); });
}

void StatusRefresh::end(bool feedRead)
{
    m_busy = false;
    emit finished(feedRead);
    // At most one waiting action runs: a region rebuild clears the other two flags, and a source
    // change clears the wake refresh, since both already empty the list and refresh.
    if (m_rebuildPending) {
        m_rebuildPending = false;
        m_sourceChangePending = false;
        m_refreshAfterEnd = false;
        rebuildForRegion();
    } else if (std::exchange(m_sourceChangePending, false)) {
        m_refreshAfterEnd = false;
        changeSource();
    } else if (std::exchange(m_refreshAfterEnd, false)) {
        refreshInBackground();
    }
}

// ---- the feed's events, on the reading thread ----

void StatusRefresh::feedStarted(const std::optional<QDateTime> &updated)
{
    if (m_reading.building) {
        // A first build that broke off left records and items behind: start again from nothing, so
        // every server gets its item and no second header or group appears.
        m_reader.clearServers();
    }
    m_reading.steps.emplace_back(RefreshUpdate::FeedStarted { updated });
}

void StatusRefresh::realmStarted(const QString &groupName)
{
    m_reading.steps.emplace_back(RefreshUpdate::Realm { groupName });
}

void StatusRefresh::serverAdded(const QString &name, bool online, const QString &loadText, const QString &typeText)
{
    m_reading.steps.emplace_back(RefreshUpdate::ServerAdded { name, online, loadText, typeText });
}

void StatusRefresh::serverChanged(
    const QString &name, Load::Code load, Load::Code previousLoad, const QString &typeText)
{
    qCInfo(lcRefresh).noquote() << QStringLiteral("load change: %1 %2 (%3) -> %4 (%5)")
                                       .arg(name, QString::number(previousLoad),
                                           StatusVocabulary::stringForLoad(previousLoad), QString::number(load),
                                           StatusVocabulary::stringForLoad(load));
    m_reading.steps.emplace_back(RefreshUpdate::ServerChanged { name, load, previousLoad, typeText });
    // changes collects only the load changes, which the rule check receives.
    m_reading.changes.push_back({ name, load, previousLoad });
}

void StatusRefresh::feedEnded()
{
    // feedRead is set only here, so a document that breaks off before the feed ends leaves it
    // false.
    m_reading.feedRead = true;
    m_reading.steps.emplace_back(RefreshUpdate::FeedEnded {});
}

// ---- region change, start-over and wake-up ----

void StatusRefresh::changeRegion(int region)
{
    if (region == m_region.load())
        return;
    m_region = region;
    if (m_busy.load()) {
        // The running refresh belongs to the old region; rebuild once it has handed over its update.
        m_rebuildPending = true;
        return;
    }
    rebuildForRegion();
}

void StatusRefresh::startOver()
{
    // Only clears m_built; the list itself is emptied by feedStarted when the next building read
    // begins.
    m_built = false;
}

void StatusRefresh::changeSource()
{
    // Waits for the running refresh like a region change; end runs it afterwards.
    if (m_busy.load()) {
        m_sourceChangePending = true;
        return;
    }
    m_reader.clearServers();
    m_built = false;
    emit regionLeft();
    refreshInBackground();
}

void StatusRefresh::rebuildForRegion()
{
    m_reader.clearServers();
    m_built = false;
    emit regionLeft();
    // The new region's menu is built before the interface answers again.
    refreshHere();
}

void StatusRefresh::refreshAfterWake(const QString &reason)
{
    // A delayed refresh already due absorbs this signal.
    if (m_wakeRefreshDelay && m_wakeRefreshDelay->isActive()) {
        qCInfo(lcRefresh).noquote() << "refresh after" << reason << "joins the one already due";
        return;
    }
    // With no earlier wake refresh the spacing counts as fully elapsed, so the first goes at once;
    // a signal 3000 ms after the last waits 7000 ms.
    const qint64 since = m_lastWakeRefresh.isValid() ? m_lastWakeRefresh.elapsed() : kWakeRefreshSpacingMs;
    if (since >= kWakeRefreshSpacingMs) {
        qCInfo(lcRefresh).noquote() << "refresh after" << reason;
        startWakeRefresh();
        return;
    }
    // Held back rather than dropped: after a resume the first fetch often fails because Wi-Fi is
    // not up yet, and the network's return a few seconds later must still bring fresh data.
    qCInfo(lcRefresh).noquote() << "refresh after" << reason << "in" << (kWakeRefreshSpacingMs - since) << "ms";
    if (!m_wakeRefreshDelay) {
        m_wakeRefreshDelay = new QTimer(this);
        m_wakeRefreshDelay->setSingleShot(true);
        connect(m_wakeRefreshDelay, &QTimer::timeout, this, &StatusRefresh::startWakeRefresh);
    }
    m_wakeRefreshDelay->start(int(kWakeRefreshSpacingMs - since));
}

void StatusRefresh::startWakeRefresh()
{
    // The spacing is timed from when this refresh starts, not from when its signal arrived.
    m_lastWakeRefresh.start();
    // A fetch begun just before the machine slept may still wait on a dead connection; this
    // refresh follows it instead of being skipped.
    if (m_busy.load())
        m_refreshAfterEnd = true;
    else
        refreshInBackground();
}
