#include "core/friends/FriendsAlertGate.h"

FriendsAlertGate::FriendsAlertGate(QObject *parent)
    : QObject(parent)
{
}

int FriendsAlertGate::runModal(const AlertRequest &request)
{
    if (!m_target)
        return -1;
    ++m_open;
    const int answer = m_target->runModal(request);
    if (--m_open == 0)
        emit closed();
    return answer;
}

void FriendsAlertGate::beep()
{
    if (m_target)
        m_target->beep();
}
