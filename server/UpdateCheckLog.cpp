/*
 * Stores each update check and, on the first call and every pruneEvery-th after, prunes checks
 * older than the retention span or beyond the row cap, logging how many went.
 */
#include "server/UpdateCheckLog.h"

#include "server/ServerLog.h"

UpdateCheckLog::UpdateCheckLog(std::shared_ptr<FriendsStore> store, Retention retention)
    : m_store(std::move(store))
    , m_retention(retention)
{
}

void UpdateCheckLog::record(const FriendsStore::UpdateCheck &check)
{
    m_store->recordUpdateCheck(check);
    if (m_recorded.fetch_add(1) % m_retention.pruneEvery != 0)
        return;
    const qint64 removed = m_store->pruneUpdateChecks(check.time - m_retention.seconds, m_retention.rows);
    if (removed > 0)
        qCInfo(lcServer).noquote() << "update checks past their keeping removed:" << removed;
}
