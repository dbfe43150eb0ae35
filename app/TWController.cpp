#include "app/TWController.h"

#include "app/CollectorLocation.h"
#include "app/CrashCapture.h"
#include "app/PreferencesWindow.h"
#include "app/RealmSourceSetup.h"
#include "core/Preferences.h"
#include "platform/UiThread.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {
constexpr int kUpdateCheckDelayMs = 2'000;
} // namespace

TWController::TWController(QObject *parent)
    : QObject(parent)
    , m_refresh(&UiThread::post)
    , m_commands(m_refresh)
    , m_ruleAlerts(m_commands)
    , m_statusMenu(m_commands)
    , m_friendsSection(m_statusMenu, m_ruleAlerts)
    , m_updateChecks([this] { return &m_ruleAlerts.alertPresenter(); })
{
    // The refresh hands its update to the menu, then runs the rules over its changes.
    connect(&m_refresh, &StatusRefresh::updated, &m_statusMenu, &StatusMenu::apply);
    m_refresh.setChangeCheck(
        [this](const std::vector<RefreshUpdate::LoadChange> &changes) { m_ruleAlerts.checkChanges(changes); });
    connect(&m_refresh, &StatusRefresh::regionLeft, &m_statusMenu, &StatusMenu::leaveRegion);
    connect(&m_refresh, &StatusRefresh::finished, &m_statusMenu, &StatusMenu::noteRefreshEnded);
    connect(&m_refresh, &StatusRefresh::finished, this, &TWController::parseFinished);
    // An emptied menu is built again by the next refresh.
    connect(&m_statusMenu, &StatusMenu::emptied, &m_refresh, &StatusRefresh::startOver);
    connect(&m_statusMenu, &StatusMenu::loadChanged, this, &TWController::loadChanged);
    connect(&m_commands, &MenuCommands::gameLaunched, &m_friendsSection, &FriendsMenuSection::gameLaunched);
    m_commands.notify
        = [this](const QString &title, const QString &text) { m_ruleAlerts.postAlertsNotification(title, text); };
}

TWController::~TWController()
{
    // No icon is left in the panel while the threads end.
    if (m_statusMenu.statusItem())
        m_statusMenu.statusItem()->hide();
    // A fetch still running at exit must not outlive the reader it writes into, nor an update
    // check the presenter it may ask: pending requests are aborted, and a rule check waiting for
    // the UI thread to perform an action is released, or the joins would wait on the network.
    m_ruleAlerts.alertActions().abandon();
    m_refresh.stop();
    m_updateChecks.stop();
}

void TWController::setAlertPresenter(AlertPresenter *presenter)
{
    m_ruleAlerts.setAlertPresenter(presenter);
}

void TWController::setFriendsController(TWFriendsController *friends)
{
    m_friendsSection.setFriendsController(friends);
}

void TWController::refreshAfterWake(const QString &reason)
{
    m_refresh.refreshAfterWake(reason);
}

QStringList TWController::serverNames() const
{
    return m_refresh.serverNames();
}

void TWController::awakeFromNib()
{
    Preferences *preferences = Preferences::sharedInstance();
    preferences->setOwner(this);
    // The window itself is loaded on its first opening and kept for the rest of the run.
    auto *preferencesWindow = new PreferencesWindow(
        *preferences, { this, &m_ruleAlerts, &m_updateChecks, &m_ruleAlerts.alertPresenter() }, this);
    m_commands.showPreferencesPanel = [preferencesWindow] { preferencesWindow->showPanel(nullptr); };
    m_statusMenu.createStatusItem();
    m_statusMenu.showNotYetAvailable();
    m_statusMenu.updateTrayToolTip();
    // The first refresh waits for the API client's secret when the realm data comes from the API.
    auto *realmSource
        = new RealmSourceSetup(m_refresh, m_statusMenu, *preferencesWindow, UserDefaults::standard(), this);
    realmSource->start();

    bool isInt = false;
    if (Preferences::objectForKey(QStringLiteral("Update")).toInt(&isInt) == 1 && isInt)
        QTimer::singleShot(kUpdateCheckDelayMs, this, [this] { m_updateChecks.checkInBackground(); });

    m_refresh.startTimer();

    configureCrashReporter();

    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { saveChanges(qApp); });
    connect(preferences, &Preferences::updateUI, this, [this] { prefChange(this); });
}

void TWController::configureCrashReporter()
{
    CrashCapture::configure(CollectorLocation::forExecutableFolder(QCoreApplication::applicationDirPath()));
}

void TWController::prefChange(QObject *)
{
    m_prefsSet = true;
    m_refresh.changeRegion(Preferences::objectForKey(QStringLiteral("Region")).toInt());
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
