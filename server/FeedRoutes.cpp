#include "DemoFeed.h"
#include "Routes.h"
#include "ServerLog.h"
#include "live/FeedSources.h"
#include "live/LiveFeedSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <httplib.h>

namespace {

constexpr const char *feedContentType = "text/xml; charset=utf-8";

void serveFile(const QString &path, httplib::Response &response)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        response.status = 404;
        response.set_content("no such feed\n", "text/plain");
        return;
    }
    const QByteArray body = file.readAll();
    response.set_content(body.constData(), std::size_t(body.size()), feedContentType);
}

} // namespace

void registerFeedRoutes(httplib::Server &server, const ServerOptions &options, LiveFeedSource *live)
{
    for (const QString &region : options.regions) {
        const std::string path = QStringLiteral("/tarnwick/%1.xml").arg(region).toStdString();
        if (live) {
            server.Get(path, [live, region](const httplib::Request &, httplib::Response &response) {
                const std::shared_ptr<const FeedSnapshot> feed = live->feed(region);
                if (!feed) {
                    // Not one good poll yet: an error the client ignores rather than an empty list.
                    response.status = 503;
                    response.set_header("Retry-After", "60");
                    response.set_content("no realm data yet\n", "text/plain");
                    return;
                }
                response.set_content(feed->document.constData(), std::size_t(feed->document.size()), feedContentType);
            });
        } else if (!options.feedsDir.isEmpty()) {
            // Read on every request so a test or a demo can swap the document between fetches.
            const QString file = QDir(options.feedsDir).filePath(region + QStringLiteral(".xml"));
            server.Get(
                path, [file](const httplib::Request &, httplib::Response &response) { serveFile(file, response); });
        } else {
            const Region demoRegion = region == QStringLiteral("us") ? Region::US : Region::EU;
            const quint64 seed = options.seed;
            server.Get(path, [demoRegion, seed](const httplib::Request &, httplib::Response &response) {
                const QByteArray body = DemoFeed::document(demoRegion, seed, QDateTime::currentDateTimeUtc());
                response.set_content(body.constData(), std::size_t(body.size()), feedContentType);
            });
        }
    }

    server.Get("/tarnwick/status", [options, live](const httplib::Request &, httplib::Response &response) {
        const QByteArray body = feedStatusJson(options, live);
        response.set_header("Cache-Control", "no-store");
        response.set_content(body.constData(), std::size_t(body.size()), "application/json");
    });
}
