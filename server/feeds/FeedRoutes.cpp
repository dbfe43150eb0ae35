/*
 * Wires the feed routes onto the router. One shared FeedResponder over the chosen source serves
 * the two catalog regions with gzip and validators. Other region names are served plainly from the
 * live source or the feed folder, and a status route reports the source as JSON. LiveDocuments
 * adapts live snapshots into FeedDocuments and keeps one wrapper per snapshot, so the responder
 * prepares each one only once.
 */
#include "server/feeds/FeedRoutes.h"
#include "server/feeds/DemoFeedSource.h"
#include "server/feeds/FeedResponder.h"
#include "server/feeds/FeedSources.h"
#include "server/feeds/FileFeedSource.h"
#include "server/http/HttpRouter.h"
#include "server/live/LiveFeedSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <mutex>
#include <optional>

namespace {

constexpr const char *feedContentType = "text/xml; charset=utf-8";

// Only "us" and "eu" map to a catalog Region; other names fall through to the plain routes.
std::optional<Region> catalogRegion(const QString &name)
{
    if (name == QStringLiteral("us"))
        return Region::US;
    if (name == QStringLiteral("eu"))
        return Region::EU;
    return std::nullopt;
}

// The live source's snapshots as documents for the responder: the same object until a poll brings
// a new snapshot, so each one is prepared (compressed, given validators) once.
class LiveDocuments : public FeedSource {
public:
    explicit LiveDocuments(const LiveFeedSource *live)
        : m_live(live)
    {
    }

    std::shared_ptr<const FeedDocument> current(Region region) override
    {
        std::shared_ptr<const FeedSnapshot> snapshot
            = m_live->feed(region == Region::US ? QStringLiteral("us") : QStringLiteral("eu"));
        std::lock_guard lock(m_mutex);
        Slot &slot = m_slots.at(region == Region::US ? 0 : 1);
        // Pointer comparison: a new snapshot, or its disappearance, replaces the wrapper, while
        // the same snapshot keeps the same document so the responder does not prepare it again.
        if (slot.snapshot != snapshot) {
            slot.document = snapshot
                ? std::make_shared<const FeedDocument>(FeedDocument { snapshot->document, snapshot->updated })
                : nullptr;
            slot.snapshot = std::move(snapshot);
        }
        return slot.document;
    }

private:
    struct Slot {
        std::shared_ptr<const FeedSnapshot> snapshot;
        std::shared_ptr<const FeedDocument> document;
    };

    const LiveFeedSource *m_live;
    std::mutex m_mutex;
    std::array<Slot, 2> m_slots;
};

// Not one good poll yet: an error the client ignores, rather than an empty list.
HttpResponse noRealmDataYet()
{
    HttpResponse response = HttpResponse::text(503, "no realm data yet\n");
    response.headers.emplace_back("Retry-After", "60");
    return response;
}

// Plain answer: no ETag, Last-Modified or gzip, and a fresh copy of the bytes on every request.
HttpResponse feedResponse(const QByteArray &document)
{
    HttpResponse response;
    response.contentType = feedContentType;
    response.body = std::make_shared<const std::string>(document.toStdString());
    return response;
}

} // namespace

std::shared_ptr<FeedSource> makeFeedSource(const FeedOptions &options, const LiveFeedSource *live)
{
    // Live wins over a folder even when both are set, and the demo generator is used only when
    // neither is.
    if (live)
        return std::make_shared<LiveDocuments>(live);
    if (!options.feedsDir.isEmpty())
        return std::make_shared<FileFeedSource>(options.feedsDir);
    return std::make_shared<DemoFeedSource>(options.seed);
}

void registerFeedRoutes(HttpRouter &router, const FeedOptions &options, const LiveFeedSource *live)
{
    const auto responder = std::make_shared<FeedResponder>(makeFeedSource(options, live));
    for (const QString &name : options.regions) {
        const std::string path = QStringLiteral("/tarnwick/%1.xml").arg(name).toStdString();
        const std::optional<Region> region = catalogRegion(name);
        if (region) {
            router.add("GET", path, [responder, live, name, region = *region](const HttpRequest &request) {
                // With a live source, a region with no snapshot yet gets 503 here; the responder
                // would otherwise answer 404.
                if (live && !live->feed(name))
                    return noRealmDataYet();
                return responder->answer(region, request);
            });
        } else if (live) {
            // Regions beyond the two the clients know are served plainly, without validators.
            router.add("GET", path, [live, name](const HttpRequest &) {
                const std::shared_ptr<const FeedSnapshot> feed = live->feed(name);
                return feed ? feedResponse(feed->document) : noRealmDataYet();
            });
        } else if (!options.feedsDir.isEmpty()) {
            const QString file = QDir(options.feedsDir).filePath(name + QStringLiteral(".xml"));
            router.add("GET", path, [file](const HttpRequest &) {
                QFile feed(file);
                // A missing file, a path that is not a regular file or a failed open all answer
                // 404.
                if (!QFileInfo(file).isFile() || !feed.open(QIODevice::ReadOnly))
                    return HttpResponse::text(404, "no such feed\n");
                return feedResponse(feed.readAll());
            });
        }
    }

    // no-store keeps clients from caching the status; options is captured by value.
    router.add("GET", "/tarnwick/status", [options, live](const HttpRequest &) {
        HttpResponse response;
        response.contentType = "application/json";
        response.body = std::make_shared<const std::string>(feedStatusJson(options, live).toStdString());
        response.headers.emplace_back("Cache-Control", "no-store");
        return response;
    });
}
