#include "core/FWWoWServer.h"

FWWoWServer::FWWoWServer(const QString &serverName, Load::Code load, int serverType)
{
    setServerName(serverName);
    setLoad(load);
    // No earlier load is known for a new record, whatever it starts with.
    m_previousLoad = Load::Unknown;
    m_serverType = serverType;
}

void FWWoWServer::setLoad(Load::Code load)
{
    m_previousLoad = m_load;
    m_load = load;
}
