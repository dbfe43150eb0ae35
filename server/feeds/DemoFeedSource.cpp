/*
 * Caches one generated document per region and rebuilds it, under the mutex, only when the clock's
 * minute differs from the cached one, so requests within a minute share a single object.
 */
#include "server/feeds/DemoFeedSource.h"

#include "server/feeds/DemoFeed.h"

DemoFeedSource::DemoFeedSource(quint64 seed, Clock clock)
    : m_seed(seed)
    , m_clock(std::move(clock))
{
}

std::shared_ptr<const FeedDocument> DemoFeedSource::current(Region region)
{
    const QDateTime now = m_clock();
    const qint64 minute = std::max<qint64>(now.toSecsSinceEpoch(), 0) / 60;
    std::lock_guard lock(m_mutex);
    // Slot 0 is US; any other region uses slot 1.
    Made &made = m_made.at(region == Region::US ? 0 : 1);
    if (made.minute != minute) {
        auto document = std::make_shared<FeedDocument>();
        document->body = DemoFeed::document(region, m_seed, now);
        document->modified = QDateTime::fromSecsSinceEpoch(minute * 60, Qt::UTC);
        made = { minute, std::move(document) };
    }
    return made.document;
}
