/*
 * Serves a region's history as JSON, a region page and a realm page, each made once and then
 * reused. answer() builds a key from kind, region, days and realm and looks it up among the kept
 * answers; an answer is reused while both the poll version and the minute are unchanged. Otherwise
 * it tries one of two making locks, reads the store or cuts from the region's 90-day window,
 * renders through HistoryView and prepares one copy with ETags. keep() holds that copy within a
 * byte and count budget, and respond() turns it into headers, a 304 or a body. m_mutex guards
 * m_made, m_keptBytes, m_uses and m_windows, while the making locks are only ever tried.
 */
#include "server/history/HistoryRoutes.h"

#include "server/ServerOptions.h"
#include "server/feeds/FeedResponder.h"
#include "server/feeds/PreparedFeed.h"
#include "server/history/HistoryPoller.h"
#include "server/history/HistoryView.h"
#include "server/http/AddressKey.h"
#include "server/http/ContentCoding.h"
#include "server/http/Gzip.h"
#include "server/http/HttpDate.h"
#include "server/http/HttpRouter.h"
#include "server/http/ServerLog.h"
#include "server/store/StoreError.h"

#include <QCryptographicHash>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <optional>

namespace {

// Seconds in a day: a request for 7 days spans 604800 s, and 90 days spans 7776000 s.
constexpr qint64 kDay = 86400;
// Distinct answers kept at once, besides their budget of bytes; a stranger asking for made-up
// realms cannot grow it, since only realms the store knows are made.
constexpr qsizetype kMostKept = 256;
// No page or script of ours needs anything from another host, and no script at all; no other
// site may frame a page.
constexpr const char *kPagePolicy
    = "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; frame-ancestors 'none'";

// Takes int(kind), where 0 is Kind::Json, the enum's first value; both page kinds are HTML.
const char *contentTypeOf(int kind)
{
    return kind == 0 ? "application/json; charset=utf-8" : "text/html; charset=utf-8";
}

HttpResponse htmlError(int status, const std::string &message)
{
    return HttpResponse::text(status, message + "\n");
}

// Monotonic seconds for the per-address buckets, so a wall clock set back cannot refill them; only
// differences between calls matter.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The answer when a request's line is busy and nothing is kept for its key yet.
HttpResponse busy()
{
    HttpResponse response = HttpResponse::text(503, "the history is being made; try again in a moment\n");
    response.headers.emplace_back("Retry-After", "2");
    return response;
}

// The part of a realm's intervals from a time on: the same as worked out for that window alone,
// since the intervals are back to back and never split where the load stays.
HistoryView::RealmHistory cutFrom(const HistoryView::RealmHistory &history, qint64 from)
{
    // Keeps the realm and its now as they are, since both windows end at the same view.to. An
    // interval [from-100, from+50) becomes [from, from+50), and one ending at or before from is
    // dropped.
    HistoryView::RealmHistory cut { history.realm, {}, history.now };
    for (const RealmTimeline::Interval &interval : history.intervals) {
        if (interval.to <= from)
            continue;
        cut.intervals.append({ std::max(interval.from, from), interval.to, interval.load });
    }
    return cut;
}

// One copy of the answer: gzip when that is smaller, which for the long JSON ranges is a tenth.
std::shared_ptr<const PreparedFeed> keptOnce(std::string body, qint64 minute)
{
    // The ETag is the first 12 bytes of the body's SHA-256 in hex (24 characters); the gzip copy
    // gets a "-gz" suffix so a cache never mixes the two encodings under one tag.
    auto prepared = std::make_shared<PreparedFeed>();
    const QByteArray digest
        = QCryptographicHash::hash(QByteArrayView(body.data(), qsizetype(body.size())), QCryptographicHash::Sha256)
              .left(12)
              .toHex();
    prepared->etag = '"' + digest.toStdString() + '"';
    prepared->gzipEtag = '"' + digest.toStdString() + "-gz\"";
    // Last-Modified is the start of the minute the answer was made for, which is what
    // If-Modified-Since is compared against.
    prepared->modified = QDateTime::fromSecsSinceEpoch(minute * 60, Qt::UTC);
    prepared->lastModified = HttpDate::format(prepared->modified);
    std::string compressed = gzipCompressed(body, 6);
    // An empty result is taken as a failed compression, and the body is kept plain.
    if (!compressed.empty() && compressed.size() < body.size())
        prepared->gzip = std::make_shared<const std::string>(std::move(compressed));
    else
        prepared->identity = std::make_shared<const std::string>(std::move(body));
    return prepared;
}

std::size_t sizeOf(const PreparedFeed &prepared)
{
    // Counts the one body that is kept plus a fixed 256 per answer, so even tiny answers weigh on
    // the budget.
    return (prepared.identity ? prepared.identity->size() : 0) + (prepared.gzip ? prepared.gzip->size() : 0) + 256;
}

// If-None-Match, when sent, decides alone and If-Modified-Since is ignored. A weak tag is compared
// as if strong, and either encoding's tag matches, so a client that switched encodings still gets
// 304.
bool notModified(const HttpRequest &request, const PreparedFeed &prepared)
{
    const std::string ifNoneMatch = request.header("If-None-Match");
    if (!ifNoneMatch.empty()) {
        for (QByteArray tag : QByteArray::fromStdString(ifNoneMatch).split(',')) {
            tag = tag.trimmed();
            if (tag.startsWith("W/"))
                tag = tag.mid(2);
            if (tag == "*" || tag.toStdString() == prepared.etag || tag.toStdString() == prepared.gzipEtag)
                return true;
        }
        return false;
    }
    const QDateTime since = HttpDate::parse(request.header("If-Modified-Since"));
    return since.isValid() && prepared.modified <= since;
}

// An absent days gives the fallback. Anything that is not a whole number from 1 to kMostDays gives
// nullopt, for a 400: "days=0" and "days=abc" fail, "days=30" gives 30.
std::optional<int> daysFrom(const QHash<QString, QString> &parameters, int fallback)
{
    const auto given = parameters.constFind(QStringLiteral("days"));
    if (given == parameters.constEnd())
        return fallback;
    bool ok = false;
    const int days = given->toInt(&ok);
    if (!ok || days < 1 || days > HistoryService::kMostDays)
        return std::nullopt;
    return days;
}

} // namespace

HistoryService::HistoryService(std::shared_ptr<HistoryStore> store, Version version, Clock clock)
    : HistoryService(std::move(store), std::move(version), std::move(clock), Limits {})
{
}

HistoryService::HistoryService(std::shared_ptr<HistoryStore> store, Version version, Clock clock, Limits limits)
    : m_store(std::move(store))
    , m_version(std::move(version))
    , m_clock(std::move(clock))
    , m_limits(limits)
    , m_largeRequests(limits.largePerAddress)
{
}

// Pairs are split on '&' and empty ones are skipped. A name without '=' gets an empty value. '+'
// becomes a space before percent decoding, so "%2B" still decodes to a literal plus. "a=1&a=2"
// keeps "1".
QHash<QString, QString> HistoryService::queryParameters(const std::string &query)
{
    QHash<QString, QString> parameters;
    for (const QByteArray &pair : QByteArray::fromStdString(query).split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        QByteArray name = equals < 0 ? pair : pair.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        name.replace('+', ' ');
        value.replace('+', ' ');
        const QString key = QUrl::fromPercentEncoding(name);
        if (!parameters.contains(key))
            parameters.insert(key, QUrl::fromPercentEncoding(value));
    }
    return parameters;
}

HttpResponse HistoryService::json(Region region, const HttpRequest &request)
{
    const QHash<QString, QString> parameters = queryParameters(request.query);
    const std::optional<int> days = daysFrom(parameters, kPageDays);
    if (!days)
        return HttpResponse::text(400, "days must be a whole number from 1 to 90\n");
    const auto realm = parameters.constFind(QStringLiteral("realm"));
    // A realm parameter that is given but empty is refused, since an empty realm means every realm
    // further down.
    if (realm != parameters.constEnd() && realm->isEmpty())
        return HttpResponse::text(400, "realm must name a realm\n");
    return answer(Kind::Json, region, realm == parameters.constEnd() ? QString() : *realm, *days, request);
}

HttpResponse HistoryService::regionPage(Region region, const HttpRequest &request)
{
    // Always the default week, with no query read at all.
    return answer(Kind::RegionPage, region, {}, kPageDays, request);
}

HttpResponse HistoryService::realmPage(Region region, const HttpRequest &request)
{
    const QString name = queryParameters(request.query).value(QStringLiteral("name"));
    if (name.isEmpty())
        return htmlError(400, "name the realm: realm?name=NAME");
    // Always the full kMostDays, so every realm page of a region shares one key per name.
    return answer(Kind::RealmPage, region, name, kMostDays, request);
}

HttpResponse HistoryService::answer(
    Kind kind, Region region, const QString &realm, int days, const HttpRequest &request)
{
    // Answers are fresh for one minute at most. The view below ends at the start of this minute,
    // so requests within it see the same data.
    const qint64 minute = m_clock().toSecsSinceEpoch() / 60;
    // Without a Version function this stays 0, and only the turn of the minute makes an answer
    // stale.
    const quint64 version = m_version ? m_version(region) : 0;
    // The three numbers come first and the realm last, so a realm name containing '/' cannot turn
    // into another key's kind, region or days.
    const QString key = QStringLiteral("%1/%2/%3/").arg(int(kind)).arg(int(region)).arg(days) + realm;
    // Only all-realm JSON beyond the default week counts as large: it is cut from the shared
    // window, made under its own lock and limited per address.
    const bool large = kind == Kind::Json && realm.isEmpty() && days > kPageDays;
    // Marks the entry used even when it is stale, so a stale answer still served to busy requests
    // is not the first one evicted.
    const auto kept = [&](bool *fresh) -> std::shared_ptr<const PreparedFeed> {
        std::lock_guard lock(m_mutex);
        const auto made = m_made.find(key);
        if (made == m_made.end())
            return nullptr;
        made->used = ++m_uses;
        *fresh = made->version == version && made->minute == minute;
        return made->prepared;
    };
    bool fresh = false;
    std::shared_ptr<const PreparedFeed> prepared = kept(&fresh);
    // A HEAD asks what a GET would get: what is kept tells it, and it makes nothing.
    if (prepared && (fresh || request.method == "HEAD"))
        return respond(*prepared, kind, request, large);
    // A HEAD with nothing kept gets the headers a GET would get, with no length, and nothing is
    // made.
    if (request.method == "HEAD") {
        HttpResponse response;
        response.contentType = contentTypeOf(int(kind));
        response.lengthUnknown = true;
        response.headers = { { "Vary", "Accept-Encoding" }, { "Cache-Control", "no-cache" } };
        if (kind != Kind::Json)
            response.headers.emplace_back("Content-Security-Policy", kPagePolicy);
        return response;
    }
    // A token is taken only when a large answer must be made; a fresh kept answer was already
    // returned above at no cost.
    if (large) {
        const qint64 wait = m_largeRequests.take(AddressKey::of(request.remoteAddress), steadySeconds());
        if (wait > 0) {
            HttpResponse response = HttpResponse::text(
                429, "too many histories over a week from your address; try again in " + std::to_string(wait) + " s\n");
            response.headers.emplace_back("Retry-After", std::to_string(wait));
            return response;
        }
    }
    // Large ranges and everything else each have their own line, so a slow 90-day answer does not
    // hold up page requests.
    std::unique_lock making(large ? m_makingLarge : m_making, std::try_to_lock);
    if (!making.owns_lock()) {
        // Another answer of this line is being made: the minute before's, or come back shortly,
        // rather than a worker held waiting.
        if (prepared)
            return respond(*prepared, kind, request, large);
        return busy();
    }
    // Looked up again under the lock: another worker may have made this answer between the first
    // look and taking the lock.
    prepared = kept(&fresh);
    if (prepared && fresh)
        return respond(*prepared, kind, request, large);

    // The window ends at the start of the current minute and reaches back days × kDay; for
    // example, 7 days from minute 1000 is 60000 − 604800 to 60000.
    HistoryView::Request view { HistoryPoller::regionName(region), 0, minute * 60 };
    view.from = view.to - qint64(days) * kDay;
    QList<HistoryView::RealmHistory> histories;
    try {
        if (large) {
            // The region's 90 days are worked out at most once per version and minute, and each
            // large range is cut from them instead of reading the store again.
            const auto window = regionWindow(region, view, version, minute);
            histories.reserve(window->size());
            for (const HistoryView::RealmHistory &history : *window)
                histories.append(cutFrom(history, view.from));
        } else {
            const HistoryStore::Window window = m_store->window(view.region, view.from, view.to, realm);
            // A named realm the store does not know is a 404 and is never kept, so made-up names
            // cannot fill m_made.
            if (!realm.isEmpty() && window.realms.isEmpty())
                return HttpResponse::text(404, "no such realm\n");
            histories = HistoryView::realmHistories(window, view);
        }
    } catch (const StoreError &error) {
        qCWarning(lcServer).noquote() << "history: cannot read" << view.region << ":"
                                      << QString::fromLocal8Bit(error.what());
        HttpResponse response = HttpResponse::text(503, "the history cannot be read now\n");
        response.headers.emplace_back("Retry-After", "60");
        return response;
    }
    std::string body;
    switch (kind) {
    case Kind::Json:
        body = HistoryView::json(histories, view);
        break;
    case Kind::RegionPage:
        body = HistoryView::regionPage(histories, view);
        break;
    case Kind::RealmPage:
        // Only reached with a realm name, and an unknown name returned 404 above, so the list has
        // an entry.
        body = HistoryView::realmPage(histories.first(), view);
        break;
    }
    // Drops this copy of the histories before the body is compressed.
    histories.clear();
    prepared = keptOnce(std::move(body), minute);
    // The used counter given here is replaced by keep().
    keep(key, Made { version, minute, prepared, sizeOf(*prepared), 0 });
    return respond(*prepared, kind, request, large);
}

std::shared_ptr<const QList<HistoryView::RealmHistory>> HistoryService::regionWindow(
    Region region, const HistoryView::Request &view, quint64 version, qint64 minute)
{
    // Slot 0 is US and slot 1 is every other region.
    Window &slot = m_windows.at(region == Region::US ? 0 : 1);
    {
        std::lock_guard lock(m_mutex);
        if (slot.realms && slot.version == version && slot.minute == minute)
            return slot.realms;
    }
    // The window is always the widest range, ending at the same minute, so every shorter large
    // range can be cut from it. It is read outside m_mutex, under the large-making lock held by
    // the caller, and a StoreError goes up to answer().
    HistoryView::Request widest = view;
    widest.from = view.to - qint64(kMostDays) * kDay;
    auto realms = std::make_shared<const QList<HistoryView::RealmHistory>>(
        HistoryView::realmHistories(m_store->window(widest.region, widest.from, widest.to), widest));
    std::lock_guard lock(m_mutex);
    slot = Window { version, minute, realms };
    return realms;
}

// Replacing an existing key first takes back that key's bytes, so m_keptBytes always equals the
// sum over m_made.
void HistoryService::keep(const QString &key, Made made)
{
    std::lock_guard lock(m_mutex);
    made.used = ++m_uses;
    const auto old = m_made.constFind(key);
    if (old != m_made.constEnd())
        m_keptBytes -= qint64(old->bytes);
    m_keptBytes += qint64(made.bytes);
    m_made.insert(key, std::move(made));
    // Past the budget, the answers used longest ago go; the one just made stays even when it is
    // larger than the budget, since it is about to be sent anyway.
    while ((m_keptBytes > m_limits.keptBytes || m_made.size() > kMostKept) && m_made.size() > 1) {
        auto oldest = m_made.end();
        // A linear scan for the lowest used counter, skipping the key just kept; m_made holds at
        // most kMostKept entries before this removes one.
        for (auto it = m_made.begin(); it != m_made.end(); ++it) {
            if (it.key() != key && (oldest == m_made.end() || it->used < oldest->used))
                oldest = it;
        }
        m_keptBytes -= qint64(oldest->bytes);
        m_made.erase(oldest);
    }
}

HttpResponse HistoryService::respond(const PreparedFeed &prepared, Kind kind, const HttpRequest &request, bool large)
{
    // Gzip is sent only when a gzip copy exists and the client accepts it; otherwise the plain
    // copy is sent, or the gzip copy is inflated.
    const bool gzip = prepared.gzip && ContentCoding::acceptsGzip(request.header("Accept-Encoding"));
    HttpResponse response;
    response.headers = { { "ETag", gzip ? prepared.gzipEtag : prepared.etag },
        { "Last-Modified", prepared.lastModified }, { "Vary", "Accept-Encoding" }, { "Cache-Control", "no-cache" } };
    if (kind != Kind::Json)
        response.headers.emplace_back("Content-Security-Policy", kPagePolicy);
    // A 304 still carries the ETag, Last-Modified, Vary and the page policy, as the full answer
    // would.
    if (notModified(request, prepared)) {
        response.status = 304;
        return response;
    }
    response.contentType = contentTypeOf(int(kind));
    if (gzip) {
        response.body = prepared.gzip;
        response.headers.emplace_back("Content-Encoding", "gzip");
    } else if (prepared.identity) {
        response.body = prepared.identity;
    } else if (request.method == "HEAD") {
        response.lengthUnknown = true;
    } else {
        // Kept gzipped only: a client that does not take gzip gets it inflated, by one worker at
        // a time for the long ranges so that such clients together hold one copy at most.
        std::unique_lock inflating(m_inflating, std::defer_lock);
        if (large && !inflating.try_lock())
            return busy();
        // Inflation is given a cap of 256 MiB.
        std::string plain = gzipDecompressed(*prepared.gzip, std::size_t(256) * 1024 * 1024);
        response.body = std::make_shared<const std::string>(std::move(plain));
    }
    return response;
}

void registerHistoryRoutes(HttpRouter &router, const ServerOptions &options, std::shared_ptr<HistoryService> service)
{
    // Only "us" and "eu" get routes; any other region named in the options is skipped.
    for (const QString &name : options.regions) {
        std::optional<Region> region;
        if (name == QStringLiteral("us"))
            region = Region::US;
        else if (name == QStringLiteral("eu"))
            region = Region::EU;
        if (!region)
            continue;
        const std::string base = "/tarnwick/" + name.toStdString();
        router.add(
            "GET", "/tarnwick/history/" + name.toStdString() + ".json",
            [service, region = *region](const HttpRequest &request) { return service->json(region, request); },
            HttpRouter::smallBodyBytes, HttpRouter::Work::Blocking);
        router.add(
            "GET", base + "/",
            [service, region = *region](const HttpRequest &request) { return service->regionPage(region, request); },
            HttpRouter::smallBodyBytes, HttpRouter::Work::Blocking);
        router.add(
            "GET", base + "/realm",
            [service, region = *region](const HttpRequest &request) { return service->realmPage(region, request); },
            HttpRouter::smallBodyBytes, HttpRouter::Work::Blocking);
        // The page without its trailing slash is redirected to the one with it, so the pages'
        // relative links "realm?name=", "./" and "../history/" resolve under the region.
        router.add("GET", base, [base](const HttpRequest &) {
            HttpResponse response = HttpResponse::text(301, "moved to " + base + "/\n");
            response.headers.emplace_back("Location", base + "/");
            return response;
        });
    }
}
