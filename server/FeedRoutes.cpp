/*
 * Chooses the feed source from the options and serves both regional feed paths through one shared
 * responder.
 */
#include "DemoFeedSource.h"
#include "FeedResponder.h"
#include "FileFeedSource.h"
#include "Routes.h"
#include "http/HttpRouter.h"

std::shared_ptr<FeedSource> makeFeedSource(const ServerOptions &options)
{
    // A feeds folder takes precedence; otherwise the demo generator, seeded so that its output
    // repeats.
    if (!options.feedsDir.isEmpty())
        return std::make_shared<FileFeedSource>(options.feedsDir);
    return std::make_shared<DemoFeedSource>(options.seed);
}

void registerFeedRoutes(HttpRouter &router, std::shared_ptr<FeedSource> source)
{
    const auto responder = std::make_shared<FeedResponder>(std::move(source));
    router.add("GET", "/tarnwick/us.xml",
        [responder](const HttpRequest &request) { return responder->answer(Region::US, request); });
    router.add("GET", "/tarnwick/eu.xml",
        [responder](const HttpRequest &request) { return responder->answer(Region::EU, request); });
}
