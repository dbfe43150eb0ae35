#pragma once

#include "platform/AlertPresenter.h"

#include <QObject>

// Passes the friends alerts on to the application's presenter and knows while one is open. A modal
// alert runs a nested event loop in which timers still fire; the friends controller asks here
// before it starts a poll or a status publication, so an outage of the service never piles up
// alerts behind the one the player has not answered yet.
class FriendsAlertGate : public QObject, public AlertPresenter {
    Q_OBJECT
public:
    explicit FriendsAlertGate(QObject *parent = nullptr);

    AlertPresenter *target() const { return m_target; }
    void setTarget(AlertPresenter *target) { m_target = target; }
    bool isOpen() const { return m_open > 0; }

    int runModal(const AlertRequest &request) override;
    void beep() override;

signals:
    // The last open alert was answered.
    void closed();

private:
    AlertPresenter *m_target = nullptr;
    int m_open = 0;
};
