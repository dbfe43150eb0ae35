/*
 * Sends every modal alert through one counter and one queue: runModal passes the request on to the
 * target unless an alert is already open, queued one-button requests are shown one at a time from
 * the event loop, and closed is emitted once nothing is open or waiting.
 */
#include "core/friends/FriendsAlertGate.h"

#include "core/friends/FriendsLog.h"

#include <QMetaObject>

#include <algorithm>

FriendsAlertGate::FriendsAlertGate(QObject *parent)
    : QObject(parent)
{
}

int FriendsAlertGate::runModal(const AlertRequest &request)
{
    // Without a target, nothing is shown or queued.
    if (!m_target)
        return -1;
    // Alerts with several buttons still open on top, because their caller needs the answer.
    if (m_open > 0 && request.buttons.size() <= 1) {
        const bool queued = std::any_of(m_waiting.cbegin(), m_waiting.cend(), [&](const AlertRequest &waiting) {
            return waiting.title == request.title && waiting.message == request.message;
        });
        if (!queued)
            m_waiting.append(request);
        qCInfo(lcFriends).noquote()
            << QStringLiteral("alert \"%1\" waits for the open one to be closed").arg(request.title);
        return 0;
    }
    ++m_open;
    const int answer = m_target->runModal(request);
    if (--m_open == 0) {
        // Shown from the event loop, not from inside the closing alert's own call.
        if (!m_waiting.isEmpty())
            QMetaObject::invokeMethod(this, &FriendsAlertGate::showWaiting, Qt::QueuedConnection);
        else
            emit closed();
    }
    return answer;
}

void FriendsAlertGate::showWaiting()
{
    if (m_open > 0 || m_waiting.isEmpty())
        return;
    // runModal schedules the next request when this one closes, so three queued alerts are shown
    // one per event-loop turn.
    const AlertRequest next = m_waiting.takeFirst();
    runModal(next);
}

void FriendsAlertGate::beep()
{
    if (m_target)
        m_target->beep();
}
