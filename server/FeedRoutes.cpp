#include "DemoFeed.h"
#include "Routes.h"
#include "ServerLog.h"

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

void registerFeedRoutes(httplib::Server &server, const ServerOptions &options)
{
    const struct {
        const char *path;
        const char *fileName;
        Region region;
    } feeds[] = { { "/tarnwick/us.xml", "us.xml", Region::US }, { "/tarnwick/eu.xml", "eu.xml", Region::EU } };

    for (const auto &feed : feeds) {
        if (!options.feedsDir.isEmpty()) {
            // Read on every request so a test or a demo can swap the document between fetches.
            const QString path = QDir(options.feedsDir).filePath(QString::fromLatin1(feed.fileName));
            server.Get(feed.path,
                [path](const httplib::Request &, httplib::Response &response) { serveFile(path, response); });
        } else {
            const Region region = feed.region;
            const quint64 seed = options.seed;
            server.Get(feed.path, [region, seed](const httplib::Request &, httplib::Response &response) {
                const QByteArray body = DemoFeed::document(region, seed, QDateTime::currentDateTimeUtc());
                response.set_content(body.constData(), std::size_t(body.size()), feedContentType);
            });
        }
    }
}
