#include "server/history/HistoryRoutes.h"

#include "server/ServerOptions.h"
#include "server/feeds/FeedResponder.h"
#include "server/feeds/PreparedFeed.h"
#include "server/history/HistoryPoller.h"
#include "server/history/HistoryView.h"
#include "server/http/HttpRouter.h"
#include "server/http/ServerLog.h"
#include "server/store/StoreError.h"

#include <QUrl>
#include <optional>

namespace {

constexpr qint64 kDay = 86400;
// Distinct answers kept at once; a stranger asking for made-up realms cannot grow it, since
// only realms the store knows are made.
constexpr qsizetype kMostKept = 256;
// No page or script of ours needs anything from another host, and no script at all; no other
// site may frame a page.
constexpr const char *kPagePolicy
    = "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; frame-ancestors 'none'";

HttpResponse htmlError(int status, const std::string &message)
{
    return HttpResponse::text(status, message + "\n");
}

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
    : m_store(std::move(store))
    , m_version(std::move(version))
    , m_clock(std::move(clock))
{
}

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
    if (realm != parameters.constEnd() && realm->isEmpty())
        return HttpResponse::text(400, "realm must name a realm\n");
    return answer(Kind::Json, region, realm == parameters.constEnd() ? QString() : *realm, *days, request);
}

HttpResponse HistoryService::regionPage(Region region, const HttpRequest &request)
{
    return answer(Kind::RegionPage, region, {}, kPageDays, request);
}

HttpResponse HistoryService::realmPage(Region region, const HttpRequest &request)
{
    const QString name = queryParameters(request.query).value(QStringLiteral("name"));
    if (name.isEmpty())
        return htmlError(400, "name the realm: realm?name=NAME");
    return answer(Kind::RealmPage, region, name, kMostDays, request);
}

HttpResponse HistoryService::answer(
    Kind kind, Region region, const QString &realm, int days, const HttpRequest &request)
{
    const qint64 minute = m_clock().toSecsSinceEpoch() / 60;
    const quint64 version = m_version ? m_version(region) : 0;
    const QString key = QStringLiteral("%1/%2/%3/").arg(int(kind)).arg(int(region)).arg(days) + realm;
    const auto kept = [&]() -> std::shared_ptr<const PreparedFeed> {
        std::lock_guard lock(m_mutex);
        const auto made = m_made.constFind(key);
        if (made != m_made.constEnd() && made->version == version && made->minute == minute)
            return made->prepared;
        return nullptr;
    };
    std::shared_ptr<const PreparedFeed> prepared = kept();
    const bool large = kind == Kind::Json && realm.isEmpty() && days > kPageDays;
    std::unique_lock making(large ? m_makingLarge : m_making, std::defer_lock);
    if (!prepared) {
        making.lock();
        prepared = kept();
    }
    if (!prepared) {
        HistoryView::Request view { HistoryPoller::regionName(region), 0, minute * 60 };
        view.from = view.to - qint64(days) * kDay;
        HistoryStore::Window window;
        try {
            window = m_store->window(view.region, view.from, view.to, realm);
        } catch (const StoreError &error) {
            qCWarning(lcServer).noquote()
                << "history: cannot read" << view.region << ":" << QString::fromLocal8Bit(error.what());
            HttpResponse response = HttpResponse::text(503, "the history cannot be read now\n");
            response.headers.emplace_back("Retry-After", "60");
            return response;
        }
        if (!realm.isEmpty() && window.realms.isEmpty())
            return HttpResponse::text(404, "no such realm\n");
        const QList<HistoryView::RealmHistory> histories = HistoryView::realmHistories(window, view);
        std::string body;
        switch (kind) {
        case Kind::Json:
            body = HistoryView::json(histories, view);
            break;
        case Kind::RegionPage:
            body = HistoryView::regionPage(histories, view);
            break;
        case Kind::RealmPage:
            body = HistoryView::realmPage(histories.first(), view);
            break;
        }
        auto document = std::make_shared<FeedDocument>();
        document->body = QByteArray::fromStdString(body);
        document->modified = QDateTime::fromSecsSinceEpoch(minute * 60, Qt::UTC);
        prepared = PreparedFeed::prepare(std::move(document), 6);
        std::lock_guard lock(m_mutex);
        if (m_made.size() >= kMostKept)
            m_made.clear();
        m_made.insert(key, Made { version, minute, prepared });
    }
    HttpResponse response = FeedResponder::respond(
        *prepared, request, kind == Kind::Json ? "application/json; charset=utf-8" : "text/html; charset=utf-8");
    if (kind != Kind::Json) {
        response.headers.emplace_back("Content-Security-Policy", kPagePolicy);
    }
    return response;
}

void registerHistoryRoutes(HttpRouter &router, const ServerOptions &options, std::shared_ptr<HistoryService> service)
{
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
        router.add("GET", base, [base](const HttpRequest &) {
            HttpResponse response = HttpResponse::text(301, "moved to " + base + "/\n");
            response.headers.emplace_back("Location", base + "/");
            return response;
        });
    }
}
