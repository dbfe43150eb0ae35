#include "app/TWController.h"

#include "core/FeedDate.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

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
