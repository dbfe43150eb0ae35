// What one region's poll costs the server besides waiting for the API: reading the
// connected-realm search pages and making the feed document from them.

#include "gamedata/ApiAnswers.h"
#include "gamedata/LiveFeedDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

namespace {

// The search names everything in every locale it serves, which is most of a page's bytes.
QJsonObject localized(const QString &text)
{
    // Each localized field becomes an object with one key per locale, all holding the same text,
    // so every call adds eleven copies of it to the page.
    QJsonObject names;
    for (const char *locale :
        { "en_US", "es_MX", "pt_BR", "de_DE", "en_GB", "es_ES", "fr_FR", "it_IT", "ru_RU", "ko_KR", "zh_TW" })
        names.insert(QLatin1String(locale), text);
    return names;
}

// A page shaped like the real ones: 100 connected realms, one to three realms each.
QByteArray searchPage(int page, int pageCount, int perPage)
{
    // Realms take their time zone by (id + r) % 4, and connected realms take their population by i
    // % 6, so a 100-entry page cycles through all six populations.
    const char *zones[] = { "America/Los_Angeles", "America/Denver", "America/Chicago", "America/New_York" };
    const char *populations[] = { "LOW", "MEDIUM", "HIGH", "FULL", "LOCKED", "RECOMMENDED" };
    QJsonArray results;
    for (int i = 0; i < perPage; ++i) {
        // For page 2, entry 5 this gives id 2005, and its realms get ids 20050, 20051 and so on;
        // ids stay distinct across pages while perPage stays below 1000.
        const int id = page * 1000 + i;
        QJsonArray realms;
        // r runs from 0 to i % 3, so entries hold one, two and three realms in turn: 100 entries
        // give 34 + 66 + 99 = 199 realms, and 50 entries give 17 + 34 + 48 = 99.
        for (int r = 0; r <= i % 3; ++r) {
            // The slug is the lowercased name with spaces turned into dashes, so "Realm 2005-1"
            // becomes "realm-2005-1".
            const QString name = QStringLiteral("Realm %1-%2").arg(id).arg(r);
            realms.append(
                QJsonObject { { QStringLiteral("id"), id * 10 + r }, { QStringLiteral("name"), localized(name) },
                    { QStringLiteral("slug"), name.toLower().replace(QLatin1Char(' '), QLatin1Char('-')) },
                    { QStringLiteral("category"), localized(QStringLiteral("United States")) },
                    { QStringLiteral("timezone"), QLatin1String(zones[(id + r) % 4]) },
                    { QStringLiteral("locale"), QStringLiteral("enUS") }, { QStringLiteral("is_tournament"), false },
                    { QStringLiteral("type"),
                        QJsonObject { { QStringLiteral("type"), QStringLiteral("PVP") },
                            { QStringLiteral("name"), localized(QStringLiteral("PvP")) } } } });
        }
        // has_queue is true where i % 17 == 0, which is entries 0, 17, 34, 51, 68 and 85 of a
        // 100-entry page.
        QJsonObject data { { QStringLiteral("id"), id }, { QStringLiteral("has_queue"), i % 17 == 0 },
            { QStringLiteral("status"), QJsonObject { { QStringLiteral("type"), QStringLiteral("UP") } } },
            { QStringLiteral("population"),
                QJsonObject { { QStringLiteral("type"), QLatin1String(populations[i % 6]) } } },
            { QStringLiteral("realms"), realms } };
        results.append(QJsonObject { { QStringLiteral("data"), data } });
    }
    // Compact output, so the page's byte count carries no indentation.
    return QJsonDocument(QJsonObject { { QStringLiteral("page"), page }, { QStringLiteral("pageCount"), pageCount },
                             { QStringLiteral("pageSize"), perPage }, { QStringLiteral("maxPageSize"), 100 },
                             { QStringLiteral("results"), results } })
        .toJson(QJsonDocument::Compact);
}

void BM_ReadSearchPage(benchmark::State &state)
{
    // The page is built once, outside the loop, so only reading it is timed.
    const QByteArray page = searchPage(1, 3, 100);
    for (auto _ : state) {
        QString error;
        benchmark::DoNotOptimize(ApiAnswers::readSearchPage(page, &error));
    }
    // Reports throughput as page bytes times iterations.
    state.SetBytesProcessed(state.iterations() * page.size());
    state.counters["page_bytes"] = double(page.size());
}
BENCHMARK(BM_ReadSearchPage)->Unit(benchmark::kMillisecond);

// Three pages, about 250 connected realms and 500 realms: the size of the US or EU region.
void BM_BuildRegionFeed(benchmark::State &state)
{
    QList<ConnectedRealm> realms;
    for (int page = 1; page <= 3; ++page) {
        QString error;
        // Pages of 100, 100 and 50 entries give 250 connected realms and 199 + 199 + 99 = 497
        // realms.
        realms += ApiAnswers::readSearchPage(searchPage(page, 3, page == 3 ? 50 : 100), &error)->results;
    }
    // A fixed time, so every build gets the same input.
    const QDateTime time(QDate(2026, 12, 4), QTime(14, 3), Qt::UTC);
    int servers = 0;
    for (auto _ : state) {
        const LiveFeedDocument feed = LiveFeedDocument::build(realms, QStringLiteral("us"), time);
        servers = feed.servers;
        // Keeps the built XML observable, so the build cannot be dropped as unused.
        benchmark::DoNotOptimize(feed.xml.data());
    }
    state.counters["servers"] = servers;
}
BENCHMARK(BM_BuildRegionFeed)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main, which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
