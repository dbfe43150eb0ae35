/*
 * Records update checks in the operator store, either directly through record or through a queue
 * that one writer thread empties; the constructor starts that thread and the destructor joins it.
 * recordLater appends under m_queueMutex and wakes the writer. writeQueued takes the whole queue,
 * drops the lock while it writes each check through record, and logs drop counts and store errors.
 * record prunes the store on its first call and then every pruneEvery calls, counted by an atomic
 * shared by both paths.
 */
#include "server/operator/UpdateCheckLog.h"

#include "server/http/ServerLog.h"

#include <QHostAddress>
#include <utility>

#include "server/store/StoreError.h"

UpdateCheckLog::UpdateCheckLog(std::shared_ptr<OperatorStore> store, Retention retention)
    : m_store(std::move(store))
    , m_retention(retention)
    , m_writer([this] { writeQueued(); })
{
}

UpdateCheckLog::~UpdateCheckLog()
{
    {
        std::lock_guard lock(m_queueMutex);
        // Set under the lock so the writer cannot miss it between testing its predicate and
        // waiting; the writer empties the queue before it returns, so join waits for those writes
        // too.
        m_stopping = true;
    }
    m_queued.notify_all();
    m_writer.join();
}

void UpdateCheckLog::recordLater(const OperatorStore::UpdateCheck &check)
{
    {
        std::lock_guard lock(m_queueMutex);
        // With 10,000 checks pending, the next one is not stored; only the drop count grows, and
        // it is logged with the next batch.
        if (m_queue.size() >= maxQueued) {
            ++m_dropped;
            return;
        }
        m_queue.append(check);
    }
    m_queued.notify_one();
}

void UpdateCheckLog::writeQueued()
{
    std::unique_lock lock(m_queueMutex);
    for (;;) {
        m_queued.wait(lock, [this] { return m_stopping || !m_queue.isEmpty(); });
        // Reached empty only when m_stopping is set, so stopping never discards queued checks.
        if (m_queue.isEmpty())
            return;
        // Taking the queue and the drop count together lets recordLater keep queueing while this
        // batch is written unlocked.
        const QList<OperatorStore::UpdateCheck> due = std::exchange(m_queue, {});
        const quint64 dropped = std::exchange(m_dropped, 0);
        lock.unlock();
        if (dropped > 0)
            qCWarning(lcServer) << "update checks not recorded, the store being behind:" << dropped;
        for (const OperatorStore::UpdateCheck &check : due) {
            try {
                record(check);
            } catch (const StoreError &error) {
                qCWarning(lcServer).noquote()
                    << "cannot record an update check:" << QString::fromLocal8Bit(error.what());
            }
        }
        lock.lock();
    }
}

void UpdateCheckLog::record(const OperatorStore::UpdateCheck &check)
{
    m_store->recordUpdateCheck(check);
    // fetch_add returns the count before this record, so with pruneEvery 1000 the records numbered
    // 0, 1000, 2000 and so on prune.
    if (m_recorded.fetch_add(1) % m_retention.pruneEvery != 0)
        return;
    const qint64 removed = m_store->pruneUpdateChecks(check.time - m_retention.seconds, m_retention.rows);
    if (removed > 0)
        qCInfo(lcServer).noquote() << "update checks past their keeping removed:" << removed;
}

QString UpdateCheckLog::networkOf(const std::string &address)
{
    const QHostAddress host(QString::fromStdString(address));
    if (host.isNull())
        return QString();
    bool isIPv4 = false;
    const quint32 ipv4 = host.toIPv4Address(&isIPv4);
    if (isIPv4)
        return QHostAddress(ipv4 & 0xFFFFFF00u).toString() + QStringLiteral("/24");
    Q_IPV6ADDR ipv6 = host.toIPv6Address();
    // Zeroing bytes 6 to 15 keeps the first 48 bits: 2001:db8:1:2::5 becomes 2001:db8:1::/48.
    for (int i = 6; i < 16; ++i)
        ipv6[i] = 0;
    return QHostAddress(ipv6).toString() + QStringLiteral("/48");
}
