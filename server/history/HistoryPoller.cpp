/*
 * Runs pollOnce on its own thread every interval until stop, and can also be driven directly. The
 * first round writes the demo's history for regions that have none; on every round old rows are
 * pruned at most once a day, and each region's current feed document is recorded through that
 * region's HistoryRecorder if it is new. Store errors are logged, not thrown.
 */
#include "server/history/HistoryPoller.h"

#include "server/history/DemoHistory.h"
#include "server/history/FeedPoll.h"
#include "server/http/ServerLog.h"
#include "server/store/StoreError.h"

HistoryPoller::HistoryPoller(Config config)
    : m_config(std::move(config))
{
    // One recorder per configured region. The recorders write into the shared store, and
    // recorder() hands them out for reading.
    for (Region region : m_config.regions)
        m_polled.push_back({ region, std::make_unique<HistoryRecorder>(*m_config.store, regionName(region)), nullptr });
}

HistoryPoller::~HistoryPoller()
{
    stop();
}

QString HistoryPoller::regionName(Region region)
{
    return region == Region::US ? QStringLiteral("us") : QStringLiteral("eu");
}

QDateTime HistoryPoller::now() const
{
    return m_config.clock ? m_config.clock() : QDateTime::currentDateTimeUtc();
}

const HistoryRecorder *HistoryPoller::recorder(Region region) const
{
    for (const Polled &polled : m_polled) {
        if (polled.region == region)
            return polled.recorder.get();
    }
    return nullptr;
}

void HistoryPoller::start()
{
    // Calling start on a running poller does nothing.
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }
    // The atomic copy of the flag is what the demo fill polls, so a long fill can stop without
    // taking m_mutex.
    m_stopRequested = false;
    m_thread = std::thread([this] { run(); });
}

void HistoryPoller::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopRequested = true;
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void HistoryPoller::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // The lock is released during the round so stop can set m_stopping meanwhile. wait_for's
        // predicate makes stop wake the wait at once rather than after the interval.
        lock.unlock();
        pollOnce();
        lock.lock();
        m_wake.wait_for(lock, m_config.interval, [this] { return m_stopping; });
    }
}

void HistoryPoller::pollOnce()
{
    const qint64 current = now().toSecsSinceEpoch();
    try {
        if (!m_filled && m_config.demoSeed) {
            for (const Polled &polled : m_polled) {
                if (!DemoHistory::fill(*m_config.store, polled.region, *m_config.demoSeed, now(), m_config.demoDays,
                        [this] { return m_stopRequested.load(); }))
                    continue;
                polled.recorder->storeChanged();
                qCInfo(lcServer).noquote() << "history: the demo's last" << m_config.demoDays << "days of"
                                           << regionName(polled.region) << "written";
            }
        }
        // A fill cut short by stop leaves m_filled false, so the next round tries again.
        m_filled = !m_stopRequested;
        // m_prunedAt starts at 0, so the first round always prunes, then once per 86400 seconds.
        if (current - m_prunedAt >= 86400) {
            const qint64 removed = m_config.store->prune(current - kRetentionSeconds);
            if (removed > 0)
                qCInfo(lcServer).noquote() << "history:" << removed << "rows older than a year forgotten";
            m_prunedAt = current;
        }
    } catch (const StoreError &error) {
        qCWarning(lcServer).noquote() << "history:" << QString::fromLocal8Bit(error.what());
    }
    for (Polled &polled : m_polled) {
        std::shared_ptr<const FeedDocument> document = m_config.source->current(polled.region);
        // The document is compared by pointer, so the same object served again is not recorded
        // twice.
        if (!document || document == polled.last)
            continue;
        polled.last = document;
        const std::optional<RegionPoll> poll = FeedPoll::read(document->body, document->modified.toSecsSinceEpoch());
        if (!poll) {
            qCWarning(lcServer).noquote()
                << "history: the" << regionName(polled.region) << "feed cannot be read; nothing recorded";
            continue;
        }
        polled.recorder->record(*poll);
    }
    // Set after the first round even when the fill or a recording failed.
    m_ready.store(true, std::memory_order_release);
}
