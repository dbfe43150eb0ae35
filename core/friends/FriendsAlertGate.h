#pragma once

#include "platform/AlertPresenter.h"

#include <QList>
#include <QObject>

// The one way to a modal alert for the whole application (rule alerts, the update check, the
// friends alerts and the service's faults), so only one is open at a time. A modal alert runs a
// nested event loop in which timers and network answers still arrive; an alert asked for then would
// open on top of the one the player has not answered yet. An alert whose answer nobody needs (one
// button) waits instead and is shown once the open one is closed; an identical one already waiting
// is not queued twice. The friends controller asks isOpen() before it starts a poll or a status
// publication, so an outage of the service never piles up alerts behind the open one.
class FriendsAlertGate : public QObject, public AlertPresenter {
    Q_OBJECT
public:
    explicit FriendsAlertGate(QObject *parent = nullptr);

    AlertPresenter *target() const { return m_target; }
    void setTarget(AlertPresenter *target) { m_target = target; }
    // An alert is open or waiting to be shown.
    bool isOpen() const { return m_open > 0 || !m_waiting.isEmpty(); }

    // A one-button alert asked for while another is open is shown after it; its answer is then 0.
    int runModal(const AlertRequest &request) override;
    void beep() override;

signals:
    // The last open alert was answered and none waits.
    void closed();

private:
    void showWaiting();

    AlertPresenter *m_target = nullptr;
    int m_open = 0;
    QList<AlertRequest> m_waiting;
};
