#pragma once

#include "server/feeds/RegionFeedDocument.h"

#include <memory>
#include <string>

// A feed document made ready to send, once per change: its bytes, their gzip form when that is
// smaller, and the validators clients send back (ETag, Last-Modified).
struct PreparedFeed {
    std::shared_ptr<const FeedDocument> document;
    std::shared_ptr<const std::string> identity;
    std::shared_ptr<const std::string> gzip; // nullptr when compression gains nothing
    std::string etag; // quoted, of the plain bytes
    std::string gzipEtag; // quoted, of the compressed form
    std::string lastModified; // HTTP date
    QDateTime modified; // whole seconds, as Last-Modified says

    static std::shared_ptr<const PreparedFeed> prepare(std::shared_ptr<const FeedDocument> document, int gzipLevel = 9);
};
