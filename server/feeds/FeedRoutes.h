#pragma once

#include "server/feeds/FeedOptions.h"
#include "server/feeds/FeedSource.h"

#include <memory>

class HttpRouter;
class LiveFeedSource;

// Where the feeds come from for these options: the live source when there is one, else the files
// of --feeds, else the demo generator.
std::shared_ptr<FeedSource> makeFeedSource(const FeedOptions &options, const LiveFeedSource *live = nullptr);
// "/tarnwick/{region}.xml" for each region the options serve, each document from the source;
// "/tarnwick/status": where the feeds come from and how that source is doing.
void registerFeedRoutes(HttpRouter &router, const FeedOptions &options, const LiveFeedSource *live = nullptr);
