#pragma once

#include "server/feeds/RealmCatalog.h"
#include "server/history/HistoryStore.h"
#include "server/http/HttpRequest.h"
#include "server/http/HttpResponse.h"

#include <QDateTime>
#include <QHash>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class HttpRouter;
struct PreparedFeed;
struct ServerOptions;

// The history's answers: "/tarnwick/history/{region}.json" (all realms or ?realm=NAME, ?days=N up
// to 90), the region's page "/tarnwick/{region}/" and a realm's page
// "/tarnwick/{region}/realm?name=NAME". Each is made once per poll recorded and minute and then
// sent like a feed: gzip, ETag, 304.
class HistoryService {
public:
    using Clock = std::function<QDateTime()>;
    // What changes whenever a poll of the region is recorded.
    using Version = std::function<quint64(Region)>;

    static constexpr int kMostDays = 90;
    static constexpr int kPageDays = 7;

    HistoryService(std::shared_ptr<HistoryStore> store, Version version, Clock clock = &QDateTime::currentDateTimeUtc);

    HttpResponse json(Region region, const HttpRequest &request);
    HttpResponse regionPage(Region region, const HttpRequest &request);
    HttpResponse realmPage(Region region, const HttpRequest &request);

    // The query's parameters, decoded ('+' is a space); a name given twice keeps its first value.
    static QHash<QString, QString> queryParameters(const std::string &query);

private:
    enum class Kind { Json, RegionPage, RealmPage };
    struct Made {
        quint64 version = 0;
        qint64 minute = 0;
        std::shared_ptr<const PreparedFeed> prepared;
    };
    HttpResponse answer(Kind kind, Region region, const QString &realm, int days, const HttpRequest &request);

    const std::shared_ptr<HistoryStore> m_store;
    const Version m_version;
    const Clock m_clock;
    // One answer made at a time: a stranger asking for many different ones at once waits in line
    // instead of taking every core, and those asking for the same one get it made once. Every
    // realm over more than a week takes seconds, so it has a line of its own and never holds up
    // the pages.
    std::mutex m_making;
    std::mutex m_makingLarge;
    std::mutex m_mutex;
    QHash<QString, Made> m_made;
};

// Registers the routes for the regions of the options that have a history (us, eu).
void registerHistoryRoutes(HttpRouter &router, const ServerOptions &options, std::shared_ptr<HistoryService> service);
