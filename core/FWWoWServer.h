#pragma once

#include "core/Load.h"

#include <QString>

// One game server of the chosen region as the feed last described it.
class FWWoWServer {
public:
    FWWoWServer(const QString &serverName, Load::Code load, int serverType);

    // By reference: the per-server step compares every record's name on every refresh.
    const QString &serverName() const { return m_serverName; }
    void setServerName(const QString &serverName) { m_serverName = serverName; }

    // Named `loads` to keep the record's established vocabulary.
    Load::Code loads() const { return m_load; }
    // Always moves the current load into previousLoad, even when the value does not change:
    // equal loads and previousLoad after a call is how an unchanged server is recognised.
    void setLoad(Load::Code load);

    Load::Code previousLoad() const { return m_previousLoad; }
    void setPreviousLoad(Load::Code previousLoad) { m_previousLoad = previousLoad; }

    int serverType() const { return m_serverType; }
    void setServerType(int serverType) { m_serverType = serverType; }

private:
    QString m_serverName;
    Load::Code m_load = Load::Down;
    Load::Code m_previousLoad = Load::Unknown;
    int m_serverType = 0;
};
