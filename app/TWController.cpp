#include "app/TWController.h"

#include "app/MenuImages.h"
#include "app/PreferencesWindow.h"
#include "core/Preferences.h"
#include "core/StatusVocabulary.h"

#include "platform/HttpFetch.h"
#include "platform/ServiceAddress.h"
#include "platform/UiThread.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

Q_LOGGING_CATEGORY(lcController, "tarnwick.controller")

namespace {
constexpr int kRefreshIntervalMs = TARNWICK_REFRESH_INTERVAL_MS;
constexpr int kUpdateCheckDelayMs = 2'000;
} // namespace

TWController::TWController(QObject *parent)
    : QObject(parent)
    , m_reader(this)
{
}

TWController::~TWController()
{
    // No icon is left in the panel while the threads end.
    if (m_menuItem)
        m_menuItem->hide();
    // A fetch still running at exit must not outlive the reader it writes into, nor an update
    // check the presenter it may ask: pending requests are aborted, and a rule check waiting for
    // the UI thread to perform an action is released, or the joins would wait on the network.
    m_stop.request_stop();
    m_alertActions.abandon();
    m_fetchWorker.stop();
    m_updateWorker.stop();
}

Load::Code TWController::intForLoad(const QString &loadText)
{
    return StatusVocabulary::intForLoad(loadText);
}

QString TWController::stringForLoad(Load::Code load)
{
    return StatusVocabulary::stringForLoad(load);
}

int TWController::intForType(const QString &typeText)
{
    return StatusVocabulary::intForType(typeText);
}

QVariant TWController::managedPreference(const QString &key)
{
    return Preferences::objectForKey(key);
}

void TWController::awakeFromNib()
{
    Preferences *preferences = Preferences::sharedInstance();
    preferences->setOwner(this);
    // The window itself is loaded on its first opening and kept for the rest of the run.
    auto *preferencesWindow = new PreferencesWindow(*preferences, { this, this, this, &alertPresenter() }, this);
    showPreferencesPanel = [preferencesWindow] { preferencesWindow->showPanel(nullptr); };
    createStatusItem();
    showNotYetAvailable();
    updateTrayToolTip();
    recieveListAndParse(this);

    bool isInt = false;
    if (managedPreference(QStringLiteral("Update")).toInt(&isInt) == 1 && isInt) {
        auto *updateTimer = new QTimer(this);
        updateTimer->setSingleShot(true);
        updateTimer->setInterval(kUpdateCheckDelayMs);
        connect(updateTimer, &QTimer::timeout, this, [this, updateTimer] { runUpdatesOnThread(updateTimer); });
        updateTimer->start();
    }

    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] { recieveListAndParse(m_timer); });
    m_timer->start();

    configureCrashReporter();

    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { saveChanges(qApp); });
    connect(preferences, &Preferences::updateUI, this, [this] { prefChange(this); });
}

void TWController::createStatusItem()
{
    if (m_menuItem)
        return;
    m_menu = std::make_unique<QMenu>();
    m_menu->setTitle(QString());
    m_menu->setToolTipsVisible(true);
    m_menu->menuAction()->setShortcut({});

    m_menuItem = new QSystemTrayIcon(this);
    m_menuItem->setIcon(MenuImages::shared().serverdown);
    m_menuItem->setContextMenu(m_menu.get());
    // Trays that send a plain click (XEmbed hosts) open the menu too, as a status item does.
    connect(m_menuItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && m_menu && !m_menu->isVisible())
            m_menu->popup(QCursor::pos());
    });
    m_menuItem->show();
}

void TWController::setServers(std::vector<FWWoWServer> servers)
{
    m_reader.replaceServers(std::move(servers));
}

std::vector<FWWoWServer> TWController::serverRecords()
{
    std::lock_guard lock(m_reader.serversLock());
    return m_reader.servers();
}

QStringList TWController::serverNames() const
{
    std::lock_guard lock(m_reader.serversLock());
    const std::vector<FWWoWServer> &servers = m_reader.servers();
    QStringList names;
    names.reserve(qsizetype(servers.size()));
    for (const FWWoWServer &server : servers)
        names.append(server.serverName());
    return names;
}

// ---- refresh cycle ----

void TWController::recieveListAndParse(QObject *)
{
    if (!beginParse())
        return;
    m_fetchWorker.submit([this] {
        fetchAndParse();
        handOverParse();
    });
}

void TWController::recieveList(QObject *)
{
    if (!beginParse())
        return;
    fetchAndParse();
    if (QThread::currentThread() == thread())
        endParse();
    else
        handOverParse();
}

bool TWController::beginParse()
{
    bool expected = false;
    if (!m_parsing.compare_exchange_strong(expected, true)) {
        qCDebug(lcController) << "a feed parse is still running; this request is skipped";
        return false;
    }
    return true;
}

void TWController::fetchAndParse()
{
    m_feedRead = false;
    if (m_region.load() == -1)
        m_region = managedPreference(QStringLiteral("Region")).toInt();
    const QString path = m_region.load() == 0 ? QStringLiteral("/tarnwick/us.xml") : QStringLiteral("/tarnwick/eu.xml");
    const QUrl url = ServiceAddress::url(path);
    HttpFetch::Options options;
    options.stop = m_stop.get_token();
    const HttpFetch::Result result = HttpFetch::get(url, options);
    if (!result.body) {
        // A failed fetch changes nothing; the next tick tries again.
        qCInfo(lcController) << "feed fetch failed:" << url.toString() << result.error;
        return;
    }
    parse(*result.body);
}

void TWController::parseDocument(const QByteArray &document)
{
    parse(document);
    handOverMenuChanges();
}

void TWController::parse(const QByteArray &document)
{
    m_building = !m_firstRun.load();
    if (!m_reader.parse(document))
        qCInfo(lcController) << "feed document is not well-formed:" << m_reader.lastError();
}

void TWController::endParse()
{
    m_parsing = false;
    noteFetchOutcome();
    if (m_rebuildPending) {
        m_rebuildPending = false;
        m_refreshAfterParse = false;
        rebuildForRegion();
    } else if (std::exchange(m_refreshAfterParse, false)) {
        recieveListAndParse(this);
    }
    emit parseFinished();
}

void TWController::onUiThread(std::function<void()> operation)
{
    if (QThread::currentThread() == thread())
        operation();
    else
        m_parseBatch.push_back(std::move(operation));
}

void TWController::handOverMenuChanges()
{
    if (m_parseBatch.empty())
        return;
    UiThread::post(this, [batch = std::exchange(m_parseBatch, {})] {
        for (const std::function<void()> &operation : batch)
            operation();
    });
}

void TWController::handOverParse()
{
    m_parseBatch.push_back([this] { endParse(); });
    handOverMenuChanges();
}

void TWController::feedStarted(const std::optional<QDateTime> &updated)
{
    if (m_building) {
        // A first build that broke off left records and items behind: start again from nothing, so
        // every server gets its item and no second header or group appears.
        m_reader.clearServers();
    }
    onUiThread([this, updated, building = m_building] {
        m_lastUpdate = updated;
        if (!building) {
            updateDate();
            return;
        }
        if (!m_menu->actions().isEmpty())
            emptyMenu(m_menu.get());
        m_trayStatus.clearServers();
        m_firstRun = false;
        m_currentlyPlaying = false;
        m_firstFriend = true;
        addHeader();
    });
}

void TWController::realmStarted(const QString &groupName)
{
    onUiThread([this, groupName, building = m_building] {
        if (building)
            addRealm(groupName);
        m_currentRealm = groupName;
    });
}

void TWController::serverAdded(const QString &name, bool online, const QString &loadText, const QString &typeText)
{
    onUiThread([this, name, online, loadText, typeText] {
        m_trayStatus.noteServer(name, online ? StatusVocabulary::intForLoad(loadText) : Load::Down, typeText);
        addServer(name, online, loadText, typeText);
    });
}

void TWController::serverChanged(const QString &name, Load::Code load, Load::Code previousLoad, const QString &typeText)
{
    qCInfo(lcController).noquote() << QStringLiteral("load change: %1 %2 (%3) -> %4 (%5)")
                                          .arg(name, QString::number(previousLoad), stringForLoad(previousLoad),
                                              QString::number(load), stringForLoad(load));
    onUiThread([this, name, load, previousLoad, typeText] {
        m_trayStatus.noteServer(name, load, typeText);
        editServer(name, load, typeText);
        emit loadChanged(name, previousLoad, load);
    });
    checkRules(name, load, previousLoad);
}

void TWController::feedEnded()
{
    m_feedRead = true;
    if (!m_building)
        return;
    onUiThread([this] {
        m_firstRun = true;
        finishMenu();
        qCInfo(lcController) << "menu built with" << m_menu->actions().size() << "items";
        if (m_firstFriend && updateFriendsMenu)
            updateFriendsMenu();
    });
}

// ---- region change and termination ----

void TWController::prefChange(QObject *)
{
    m_prefsSet = true;
    const int newRegion = managedPreference(QStringLiteral("Region")).toInt();
    if (newRegion == m_region.load())
        return;
    m_region = newRegion;
    if (m_parsing.load()) {
        // The running parse belongs to the old region; rebuild once it has handed over its changes.
        m_rebuildPending = true;
        return;
    }
    rebuildForRegion();
}

void TWController::rebuildForRegion()
{
    m_reader.clearServers();
    m_trayStatus.clearServers();
    if (m_menu)
        removeAllItems(m_menu.get());
    // The new region's menu is built before the interface answers again.
    recieveList(this);
}

void TWController::saveChanges(QObject *)
{
    saveChanges();
}

void TWController::saveChanges()
{
    if (!m_prefsSet)
        return;
    // The save commits once more; a region change at that moment must not start a fetch on the way out.
    disconnect(Preferences::sharedInstance(), &Preferences::updateUI, this, nullptr);
    Preferences::saveDefaults();
}
