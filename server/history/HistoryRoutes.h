#pragma once

#include "server/feeds/RealmCatalog.h"
#include "server/history/HistoryStore.h"
#include "server/history/HistoryView.h"
#include "server/http/HttpRequest.h"
#include "server/http/HttpResponse.h"
#include "server/http/TokenBuckets.h"

#include <QDateTime>
#include <QHash>
#include <array>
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
//
// What a stranger can make it spend is bounded: every region-wide range is cut from one 90-day
// window read once per region and minute; answers are kept in one copy each (gzip when that is
// smaller) within a budget of bytes, the one used longest ago going first; one answer is made at a
// time per line (the region-wide ranges over a week, everything else), and a request that finds
// its line busy is answered at once, from the answer of the minute before when there is one, else
// with 503 and Retry-After, so it never holds a worker waiting; region-wide ranges over a week are
// limited per client address; and a HEAD never makes an answer.
class HistoryService {
public:
    using Clock = std::function<QDateTime()>;
    // What changes whenever a poll of the region is recorded.
    using Version = std::function<quint64(Region)>;

    static constexpr int kMostDays = 90;
    static constexpr int kPageDays = 7;

    struct Limits {
        qint64 keptBytes = 48 * 1024 * 1024;
        // Region-wide ranges over a week per client address (an IPv6 /64).
        TokenBuckets::Rule largePerAddress { 6, 1.0 / 10 };
    };

    HistoryService(std::shared_ptr<HistoryStore> store, Version version, Clock clock = &QDateTime::currentDateTimeUtc);
    HistoryService(std::shared_ptr<HistoryStore> store, Version version, Clock clock, Limits limits);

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
        std::size_t bytes = 0;
        quint64 used = 0;
    };
    // A region's 90 days, worked out once a minute for every region-wide range to be cut from.
    struct Window {
        quint64 version = 0;
        qint64 minute = -1;
        std::shared_ptr<const QList<HistoryView::RealmHistory>> realms;
    };
    HttpResponse answer(Kind kind, Region region, const QString &realm, int days, const HttpRequest &request);
    HttpResponse respond(const PreparedFeed &prepared, Kind kind, const HttpRequest &request, bool large);
    std::shared_ptr<const QList<HistoryView::RealmHistory>> regionWindow(
        Region region, const HistoryView::Request &view, quint64 version, qint64 minute);
    void keep(const QString &key, Made made);

    const std::shared_ptr<HistoryStore> m_store;
    const Version m_version;
    const Clock m_clock;
    const Limits m_limits;
    TokenBuckets m_largeRequests;
    // The two lines answers are made in, never waited on.
    std::mutex m_making;
    std::mutex m_makingLarge;
    std::mutex m_inflating;
    std::mutex m_mutex;
    QHash<QString, Made> m_made;
    qint64 m_keptBytes = 0;
    quint64 m_uses = 0;
    std::array<Window, 2> m_windows;
};

// Registers the routes for the regions of the options that have a history (us, eu).
void registerHistoryRoutes(HttpRouter &router, const ServerOptions &options, std::shared_ptr<HistoryService> service);
