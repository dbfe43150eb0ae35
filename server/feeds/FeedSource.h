#pragma once

#include "server/feeds/RealmCatalog.h"
#include "server/feeds/RegionFeedDocument.h"

#include <memory>

// Where the feed route gets each region's document. current() is asked on every request, from
// any I/O thread, so it must be cheap and thread-safe: it hands out the same object until the
// document changes, and the route prepares each new object once (compression, validators).
class FeedSource {
public:
    virtual ~FeedSource() = default;
    // nullptr when the region has no document (answered with 404).
    virtual std::shared_ptr<const FeedDocument> current(Region region) = 0;
};
