#pragma once

#include "server/feeds/FeedSource.h"

#include <array>
#include <functional>
#include <mutex>

// The demo generator's documents, made once per region and minute (the generator only changes
// with the minute).
class DemoFeedSource : public FeedSource {
public:
    using Clock = std::function<QDateTime()>;
    explicit DemoFeedSource(quint64 seed, Clock clock = &QDateTime::currentDateTimeUtc);

    std::shared_ptr<const FeedDocument> current(Region region) override;

private:
    struct Made {
        qint64 minute = -1;
        std::shared_ptr<const FeedDocument> document;
    };

    const quint64 m_seed;
    const Clock m_clock;
    std::mutex m_mutex;
    std::array<Made, 2> m_made;
};
