#include "app/TWController.h"

#include "protocol/FeedDate.h"

#include <QAction>
#include <QLoggingCategory>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcController)

namespace {
// Sleep and network signals come in bursts (NetworkManager reports each step of a reconnect, a
// resume both a wake and a network return): one fetch per burst is enough.
constexpr int kWakeRefreshSpacingMs = 10'000;
} // namespace

QString TWController::updatedTitle() const
{
    // An unreadable feed time is shown as unknown rather than as a stale or invented time.
    const QString when = m_lastUpdate ? FeedDate::formatForMenu(*m_lastUpdate) : QStringLiteral("unknown");
    return QStringLiteral("Updated %1").arg(when);
}

void TWController::showNotYetAvailable()
{
    if (!m_menu)
        return;
    // Without a first build there would be nothing to click at all: no way to refresh, to fix the
    // server address in the settings, or to quit.
    const QString line = m_trayStatus.notAvailableLine();
    const QList<QAction *> items = m_menu->actions();
    // Unchanged since the last failed fetch: leave a menu the player may have open alone.
    if (!items.isEmpty() && titleOf(items.first()) == line && titleOf(items.last()) == QStringLiteral("Quit"))
        return;
    if (!items.isEmpty())
        emptyMenu(m_menu.get());
    addDisabledItem(line);
    finishMenu();
}

void TWController::updateTrayToolTip()
{
    if (!m_menuItem)
        return;
    const bool built = m_firstRun.load();
    m_menuItem->setToolTip(
        TrayStatus::shownAsPlainText(m_trayStatus.toolTip(built, built ? defaultServer() : QString(), updatedTitle())));
}

void TWController::noteFetchOutcome()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_feedRead.load())
        m_trayStatus.fetchSucceeded(now);
    else
        m_trayStatus.fetchFailed(now);
    if (m_firstRun.load())
        updateDate();
    else
        showNotYetAvailable();
    updateTrayToolTip();
}

void TWController::refreshAfterWake(const QString &reason)
{
    if (m_wakeRefreshDelay && m_wakeRefreshDelay->isActive()) {
        qCInfo(lcController).noquote() << "refresh after" << reason << "joins the one already due";
        return;
    }
    const qint64 since = m_lastWakeRefresh.isValid() ? m_lastWakeRefresh.elapsed() : kWakeRefreshSpacingMs;
    if (since >= kWakeRefreshSpacingMs) {
        qCInfo(lcController).noquote() << "refresh after" << reason;
        startWakeRefresh();
        return;
    }
    // Held back rather than dropped: after a resume the first fetch often fails because Wi-Fi is
    // not up yet, and the network's return a few seconds later must still bring fresh data.
    qCInfo(lcController).noquote() << "refresh after" << reason << "in" << (kWakeRefreshSpacingMs - since) << "ms";
    if (!m_wakeRefreshDelay) {
        m_wakeRefreshDelay = new QTimer(this);
        m_wakeRefreshDelay->setSingleShot(true);
        connect(m_wakeRefreshDelay, &QTimer::timeout, this, &TWController::startWakeRefresh);
    }
    m_wakeRefreshDelay->start(int(kWakeRefreshSpacingMs - since));
}

void TWController::startWakeRefresh()
{
    m_lastWakeRefresh.start();
    // A fetch begun just before the machine slept may still wait on a dead connection; this
    // refresh follows it instead of being skipped.
    if (m_parsing.load())
        m_refreshAfterParse = true;
    else
        recieveListAndParse(this);
}
