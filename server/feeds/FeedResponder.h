#pragma once

#include "server/feeds/FeedSource.h"
#include "server/feeds/PreparedFeed.h"
#include "server/http/HttpRequest.h"
#include "server/http/HttpResponse.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>

// Answers feed requests from a source: gzip when the client takes it, 304 when the client's
// validators (If-None-Match, else If-Modified-Since) still hold.
class FeedResponder {
public:
    explicit FeedResponder(std::shared_ptr<FeedSource> source);

    HttpResponse answer(Region region, const HttpRequest &request);

    // A prepared document as an answer to the request: gzip, validators and 304 as for a feed.
    static HttpResponse respond(const PreparedFeed &feed, const HttpRequest &request, const std::string &contentType);

private:
    std::shared_ptr<const PreparedFeed> prepared(Region region);

    const std::shared_ptr<FeedSource> m_source;
    std::mutex m_mutex;
    std::array<std::shared_ptr<const PreparedFeed>, 2> m_prepared;
};
