/*
 * Tests the steps that turn API answers into the feed document. RealmMapping maps population,
 * queue, type, status and region fields to the texts and groups the feed shows. ApiAnswers parses
 * search pages and token answers, and refuses malformed ones with a specific error.
 * LiveFeedDocument::build turns connected realms into XML that FeedLines reads back as "group |
 * name | load | type" lines. fixtureRealms runs the recorded answers through the parser, so the
 * document tests start from parsed data.
 */
#include "gamedata/LiveFeedDocument.h"
#include "gamedata/ApiAnswers.h"
#include "gamedata/RealmMapping.h"
#include "tests/live/FakeBattleNet.h"
#include "tests/live/LiveFeedTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Fixed data time passed to build; the reader must give it back unchanged.
const QDateTime dataTime(QDate(2026, 12, 4), QTime(14, 3, 7), Qt::UTC);

// Concatenates every page's results in file order; a page that fails to parse is reported and
// skipped, so the remaining checks still run.
QList<ConnectedRealm> fixtureRealms(const QStringList &files)
{
    QList<ConnectedRealm> realms;
    for (const QString &file : files) {
        QString error;
        const std::optional<SearchPage> page = ApiAnswers::readSearchPage(battleNetAnswer(file), &error);
        EXPECT_TRUE(page) << file.toStdString() << ": " << error.toStdString();
        if (page)
            realms += page->results;
    }
    return realms;
}

// A connected realm without a queue and with MEDIUM population, so its realms show load 2 unless
// the status is not UP.
ConnectedRealm connected(qint64 id, const QList<ApiRealm> &realms, const char *status = "UP")
{
    return ConnectedRealm { id, false, QString::fromLatin1(status), QStringLiteral("MEDIUM"), realms };
}

// Category English gives the group English and NORMAL gives Normal, as the expected lines below
// show.
ApiRealm realmNamed(const QString &name, const QString &slug)
{
    return ApiRealm { name, slug, QStringLiteral("English"), QStringLiteral("Europe/Paris"), QStringLiteral("enGB"),
        QStringLiteral("NORMAL") };
}

} // namespace

TEST(RealmMapping, EveryRowOfTheTable)
{
    // A queue wins over any population, so LOW with a queue is still Max (Queued). Matching
    // ignores case, as the lowercase full row shows, and an unknown or empty population falls to
    // Medium rather than to either end.
    const struct {
        QString population;
        bool queued;
        QString load;
    } loads[] = {
        { QStringLiteral("LOW"), false, QStringLiteral("Low") },
        { QStringLiteral("RECOMMENDED"), false, QStringLiteral("Low") },
        { QStringLiteral("MEDIUM"), false, QStringLiteral("Medium") },
        { QStringLiteral("HIGH"), false, QStringLiteral("High") },
        { QStringLiteral("FULL"), false, QStringLiteral("High") },
        { QStringLiteral("LOCKED"), false, QStringLiteral("High") },
        { QStringLiteral("LOCKED"), true, QStringLiteral("Max (Queued)") },
        { QStringLiteral("FULL"), true, QStringLiteral("Max (Queued)") },
        { QStringLiteral("LOW"), true, QStringLiteral("Max (Queued)") },
        { QStringLiteral("full"), false, QStringLiteral("High") },
        // Unknown populations claim neither a queue nor an empty realm.
        { QStringLiteral("SOMETHING_NEW"), false, QStringLiteral("Medium") },
        { QString(), false, QStringLiteral("Medium") },
    };
    for (const auto &row : loads)
        EXPECT_EQ(RealmMapping::loadText(row.population, row.queued), row.load) << row.population.toStdString();

    // Both orders of the combined RP and PVP names give RPPVP; a type not in the table reads as
    // Normal.
    const QString types[][2] = {
        { QStringLiteral("NORMAL"), QStringLiteral("Normal") },
        { QStringLiteral("PVP"), QStringLiteral("PVP") },
        { QStringLiteral("RP"), QStringLiteral("RP") },
        { QStringLiteral("RPPVP"), QStringLiteral("RPPVP") },
        { QStringLiteral("PVP_RP"), QStringLiteral("RPPVP") },
        { QStringLiteral("RP_PVP"), QStringLiteral("RPPVP") },
        { QStringLiteral("TOURNAMENT"), QStringLiteral("Normal") },
    };
    for (const auto &row : types)
        EXPECT_EQ(RealmMapping::typeText(row[0]), row[1]) << row[0].toStdString();

    // Only UP reads as Online; DOWN and MAINTENANCE both read as Offline.
    EXPECT_EQ(RealmMapping::statusText(QStringLiteral("UP")), QStringLiteral("Online"));
    EXPECT_EQ(RealmMapping::statusText(QStringLiteral("DOWN")), QStringLiteral("Offline"));
    EXPECT_EQ(RealmMapping::statusText(QStringLiteral("MAINTENANCE")), QStringLiteral("Offline"));

    // United States realms are split by time zone, and the other rows go by category. With no
    // category the locale decides, so itIT gives Italian; with nothing at all the group is Other.
    const QString groups[][4] = {
        // category, timezone, locale, group
        { QStringLiteral("United States"), QStringLiteral("America/Los_Angeles"), QStringLiteral("enUS"),
            QStringLiteral("Pacific") },
        { QStringLiteral("United States"), QStringLiteral("America/Denver"), QStringLiteral("enUS"),
            QStringLiteral("Mountain") },
        { QStringLiteral("United States"), QStringLiteral("America/Chicago"), QStringLiteral("enUS"),
            QStringLiteral("Central") },
        { QStringLiteral("United States"), QStringLiteral("America/New_York"), QStringLiteral("enUS"),
            QStringLiteral("Eastern") },
        { QStringLiteral("Oceanic"), QStringLiteral("Australia/Melbourne"), QStringLiteral("enUS"),
            QStringLiteral("Oceanic") },
        // Latin American realms sit in the Central time zone but form their own group.
        { QStringLiteral("Latin America"), QStringLiteral("America/Chicago"), QStringLiteral("esMX"),
            QStringLiteral("Latin America") },
        { QStringLiteral("Brazil"), QStringLiteral("America/Sao_Paulo"), QStringLiteral("ptBR"),
            QStringLiteral("Brazil") },
        { QStringLiteral("German"), QStringLiteral("Europe/Paris"), QStringLiteral("deDE"), QStringLiteral("German") },
        { QStringLiteral("Russian"), QStringLiteral("Europe/Paris"), QStringLiteral("ruRU"),
            QStringLiteral("Russian") },
        { QString(), QStringLiteral("Europe/Paris"), QStringLiteral("itIT"), QStringLiteral("Italian") },
        // Regions without a table of their own keep the API's category.
        { QStringLiteral("Korea"), QStringLiteral("Asia/Seoul"), QStringLiteral("koKR"), QStringLiteral("Korea") },
        { QString(), QString(), QString(), QStringLiteral("Other") },
    };
    for (const auto &row : groups)
        EXPECT_EQ(RealmMapping::groupName(row[0], row[1], row[2]), row[3]) << row[0].toStdString();
}

// The whole chain on the recorded answers: every realm its own server, the connected realm's
// status and load on each, groups in the demo catalogue's order, read back by Tarnwick's reader.
TEST(LiveFeedDocument, RecordedAnswersAsTheMenuShowsThem)
{
    // Two recorded us pages hold thirteen realms in all, and each becomes its own server.
    const QList<ConnectedRealm> realms = fixtureRealms(
        { QStringLiteral("connected-realm-us-page1.json"), QStringLiteral("connected-realm-us-page2.json") });
    const LiveFeedDocument document = LiveFeedDocument::build(realms, QStringLiteral("us"), dataTime);
    EXPECT_EQ(document.servers, 13);

    std::optional<QDateTime> updated;
    // The load column is numeric: 0 for a realm that is not up, then 1 low, 2 medium, 3 high and 4
    // queued. Groups follow the catalogue order, not the order in which the API lists them.
    EXPECT_EQ(FeedLines::of(document.xml, &updated),
        QStringList({
            QStringLiteral("Pacific | Aerie Peak | 1 | Normal"),
            QStringLiteral("Pacific | The Scryers | 0 | RP"),
            QStringLiteral("Pacific | Tichondrius | 0 | PVP"),
            QStringLiteral("Mountain | Kel'Thuzad | 2 | PVP"),
            QStringLiteral("Mountain | Shadow Council | 2 | RPPVP"),
            QStringLiteral("Central | Argent Dawn | 0 | RP"),
            QStringLiteral("Central | Emerald Dream | 2 | RPPVP"),
            QStringLiteral("Eastern | Area 52 | 4 | Normal"),
            QStringLiteral("Oceanic | Barthilas | 1 | RPPVP"),
            QStringLiteral("Oceanic | Frostmourne | 1 | PVP"),
            QStringLiteral("Latin America | Ragnaros | 3 | PVP"),
            QStringLiteral("Brazil | Azralon | 3 | PVP"),
            QStringLiteral("Brazil | Gallywix | 4 | PVP"),
        }));
    // The document carries its data time, and the reader must return exactly dataTime.
    ASSERT_TRUE(updated);
    EXPECT_EQ(*updated, dataTime);

    // In eu the groups are languages, and names in other scripts or with accented letters are kept
    // as they are.
    const LiveFeedDocument europe = LiveFeedDocument::build(
        fixtureRealms({ QStringLiteral("connected-realm-eu-page1.json") }), QStringLiteral("eu"), dataTime);
    EXPECT_EQ(FeedLines::of(europe.xml),
        QStringList({
            QStringLiteral("English | Bloodhoof | 2 | Normal"),
            QStringLiteral("English | Khadgar | 2 | Normal"),
            QStringLiteral("German | Das Syndikat | 4 | RPPVP"),
            QStringLiteral("French | Chants éternels | 3 | Normal"),
            QStringLiteral("Russian | Гордунни | 1 | PVP"),
        }));
}

// The reader finds servers by name, so every name in a feed must be unique; the realm with the
// lowest connected-realm id keeps the plain name whatever order the API lists them in, and a
// connected realm listed twice counts once.
TEST(LiveFeedDocument, NamesAreUniqueAndEscaped)
{
    // Ids are out of order: 20 comes before 7, yet 7 keeps the plain name. Id 30's name differs
    // from 20's only in case and has the same slug, so with the slug added it still clashes and
    // gains (2); the comparison therefore ignores case. The second id 7 adds no line, so six
    // entries give five lines.
    const QList<ConnectedRealm> realms = {
        connected(20, { realmNamed(QStringLiteral("Dalaran"), QStringLiteral("dalaran-2")) }),
        connected(7, { realmNamed(QStringLiteral("Dalaran"), QStringLiteral("dalaran")) }),
        connected(30, { realmNamed(QStringLiteral("dalaran"), QStringLiteral("dalaran-2")) }),
        connected(40, { realmNamed(QStringLiteral("Tom & <Jerry>"), QStringLiteral("tom")) }),
        connected(7, { realmNamed(QStringLiteral("Dalaran"), QStringLiteral("dalaran")) }), // listed twice
        connected(50,
            { ApiRealm { QString(), QStringLiteral("only-a-slug"), QStringLiteral("Korea"),
                QStringLiteral("Asia/Seoul"), QStringLiteral("koKR"), QStringLiteral("NORMAL") } },
            "DOWN"),
    };
    const LiveFeedDocument document = LiveFeedDocument::build(realms, QStringLiteral("eu"), dataTime);
    // The ampersand and angle brackets read back unchanged through the XML. The nameless realm
    // shows its slug, its DOWN status gives load 0, and its Korea category becomes its group.
    EXPECT_EQ(FeedLines::of(document.xml),
        QStringList({
            QStringLiteral("English | Dalaran | 2 | Normal"),
            QStringLiteral("English | Dalaran (dalaran-2) | 2 | Normal"),
            QStringLiteral("English | dalaran (dalaran-2) (2) | 2 | Normal"),
            QStringLiteral("English | Tom & <Jerry> | 2 | Normal"),
            QStringLiteral("Korea | only-a-slug | 0 | Normal"),
        }));
}

TEST(ApiAnswers, ReadsTheDocumentedShapes)
{
    QString error;
    // Page 2 of the us answers: its header fields and the first of its six connected realms, which
    // holds three realms.
    const std::optional<SearchPage> page
        = ApiAnswers::readSearchPage(battleNetAnswer(QStringLiteral("connected-realm-us-page2.json")), &error);
    ASSERT_TRUE(page) << error.toStdString();
    EXPECT_EQ(page->page, 2);
    EXPECT_EQ(page->pageCount, 2);
    ASSERT_EQ(page->results.size(), 6);
    const ConnectedRealm &first = page->results.first();
    EXPECT_EQ(first.id, 11);
    ASSERT_EQ(first.realms.size(), 3);
    // Localized names and plain ones alike.
    EXPECT_EQ(first.realms[0].name, QStringLiteral("Kel'Thuzad"));
    EXPECT_EQ(first.realms[2].name, QStringLiteral("Shadow Council"));
    EXPECT_EQ(first.realms[2].category, QStringLiteral("United States"));
    EXPECT_EQ(first.realms[2].type, QStringLiteral("RP_PVP"));

    // The token is compared byte for byte, and the lifetime is kept in seconds as given.
    const std::optional<TokenAnswer> token
        = ApiAnswers::readToken(battleNetAnswer(QStringLiteral("token.json")), &error);
    ASSERT_TRUE(token) << error.toStdString();
    EXPECT_EQ(token->accessToken, QByteArray("USOr7eAX3ijEkcPTHhN5lVRa9PY2y1C2o6"));
    EXPECT_EQ(token->expiresInSeconds, 86399);

    // Control characters in names would break the feed document or forge log lines.
    const std::optional<SearchPage> odd = ApiAnswers::readSearchPage(
        R"({"page":1,"pageCount":1,"results":[{"data":{"id":1,"has_queue":false,"status":{"type":"UP"},)"
        R"("population":{"type":"LOW"},"realms":[{"name":"Bad\u0001Name\n","type":{"type":"PVP"}}]}}]})",
        &error);
    ASSERT_TRUE(odd) << error.toStdString();
    EXPECT_EQ(odd->results[0].realms[0].name, QStringLiteral("Bad Name"));
}

TEST(ApiAnswers, RefusesWhatItCannotTrust)
{
    // A valid one-result page with REALM as a placeholder; each row below swaps in one fault so
    // its error can be matched to it.
    const QByteArray data = R"({"page":1,"pageCount":1,"results":[{"data":{"id":1,"has_queue":false,)"
                            R"("status":{"type":"UP"},"population":{"type":"LOW"},"realms":[REALM]}}]})";
    const QByteArray realm = R"({"name":"Khadgar","type":{"type":"NORMAL"}})";
    // Each body must be refused, and the error must contain the given text as a substring. One row
    // feeds 100000 open brackets, which must fail as not JSON instead of being parsed.
    const struct {
        const char *what;
        QByteArray body;
        const char *error;
    } pages[] = {
        { "empty", QByteArray(), "not JSON" },
        { "array", "[]", "not a JSON object" },
        { "cut short", battleNetAnswer(QStringLiteral("connected-realm-us-page2-cut.json")), "not JSON" },
        { "fewer results than announced", battleNetAnswer(QStringLiteral("connected-realm-us-page2-partial.json")),
            "carries 3 results, not the 6" },
        { "deep nesting", QByteArray(100000, '['), "not JSON" },
        { "no results", R"({"page":1,"pageCount":1})", "no results list" },
        { "page as text", R"({"page":"1","pageCount":1,"results":[]})", "no valid page" },
        { "page beyond the count", R"({"page":3,"pageCount":2,"results":[]})", "no valid page" },
        { "absurd page count", R"({"page":1,"pageCount":100000,"results":[]})", "no valid page" },
        { "result without data", R"({"page":1,"pageCount":1,"results":[{}]})", "result 1 has no data" },
        { "no status", QByteArray(data).replace(R"("status":{"type":"UP"},)", "").replace("REALM", realm),
            "has no status.type" },
        { "queue as text", QByteArray(data).replace("false", "\"no\"").replace("REALM", realm), "has no has_queue" },
        { "realm without a name", QByteArray(data).replace("REALM", R"({"type":{"type":"PVP"}})"),
            "realm without a name" },
        { "realm without a type", QByteArray(data).replace("REALM", R"({"name":"Khadgar"})"), "has no type.type" },
        { "realms not a list", QByteArray(data).replace("[REALM]", "{}"), "has no realm list" },
        { "id beyond any integer", QByteArray(data).replace(R"("id":1)", R"("id":1e118)").replace("REALM", realm),
            "has no id" },
    };
    for (const auto &page : pages) {
        QString error;
        EXPECT_FALSE(ApiAnswers::readSearchPage(page.body, &error)) << page.what;
        EXPECT_TRUE(error.contains(QString::fromLatin1(page.error))) << page.what << ": " << error.toStdString();
    }
    QString error;
    // The template with a valid realm is accepted, so each row above fails only because of its own
    // change.
    EXPECT_TRUE(ApiAnswers::readSearchPage(QByteArray(data).replace("REALM", realm), &error)) << error.toStdString();

    // A token answer needs an access_token, the bearer type, and expires_in as a positive number,
    // not as text. A token holding CR LF is refused because it would be sent in a header; the
    // error variable from above is reused for these rows.
    const struct {
        QByteArray body;
        const char *error;
    } tokens[] = {
        { "{}", "no access_token" },
        { R"({"access_token":"abc","token_type":"mac","expires_in":10})", "not bearer" },
        { R"({"access_token":"abc","token_type":"bearer","expires_in":0})", "no positive expires_in" },
        { R"({"access_token":"abc","token_type":"bearer","expires_in":"86399"})", "no positive expires_in" },
        { R"({"access_token":"abc\r\nX-Evil: 1","token_type":"bearer","expires_in":10})", "header cannot carry" },
        { "<html>", "not JSON" },
    };
    for (const auto &token : tokens) {
        EXPECT_FALSE(ApiAnswers::readToken(token.body, &error)) << token.body.constData();
        EXPECT_TRUE(error.contains(QString::fromLatin1(token.error))) << error.toStdString();
    }
}
