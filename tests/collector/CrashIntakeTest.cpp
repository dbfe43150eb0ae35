/*
 * Tests the crash intake in two ways: parseForm is called directly on form bodies, and the routes
 * from registerCrashRoutes run inside an InProcessServer and are driven over HTTP by an httplib
 * client. Each fixture test calls start first, which decides whether a SqliteOperatorStore in a
 * temporary folder backs the routes. reports() then reads back what that store kept. The tests
 * cover the stored fields, posts that arrive at the same time, refusals by status code (400, 413,
 * 503), and the listing of one line per report.
 */
#include "server/operator/CrashIntake.h"
#include "server/operator/OperatorRoutes.h"
#include "server/operator/SqliteOperatorStore.h"
#include "tests/server/InProcessServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <httplib.h>

#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Pairs = QList<QPair<QString, QString>>;

struct FormCase {
    const char *body;
    Pairs pairs;
};

TEST(CrashIntakeForm, DecodesPairsInOrder)
{
    // Together these cases require the following: '+' becomes a space, and percent escapes decode
    // as UTF-8 bytes. An escaped '=' or '&' stays inside its value, and a repeated key keeps both
    // pairs in order. A key without '=' gets an empty value, and the empty piece between "&&" is
    // skipped. Only the first '=' splits key from value.
    const FormCase cases[] = {
        { "", {} },
        { "email=&desc=a+b%0a",
            { { QStringLiteral("email"), QString() }, { QStringLiteral("desc"), QStringLiteral("a b\n") } } },
        { "log=x%3d1%26y&log=second",
            { { QStringLiteral("log"), QStringLiteral("x=1&y") },
                { QStringLiteral("log"), QStringLiteral("second") } } },
        { "desc=Zo%c3%ab+%2b+%25", { { QStringLiteral("desc"), QStringLiteral("Zoë + %") } } },
        { "flag&&k=v=w", { { QStringLiteral("flag"), QString() }, { QStringLiteral("k"), QStringLiteral("v=w") } } },
        // A broken escape is kept as it stands rather than refused.
        { "desc=100%zz", { { QStringLiteral("desc"), QStringLiteral("100%zz") } } },
    };
    for (const FormCase &form : cases)
        EXPECT_EQ(CrashIntake::parseForm(form.body), form.pairs) << form.body;
}

class CrashIntakeTest : public testing::Test {
protected:
    // A server keeping its reports in a store in the data folder, or without a lasting store.
    void start(bool keeping)
    {
        // Without keeping, m_store stays an empty pointer, so reports() cannot be used in that
        // mode.
        if (keeping)
            m_store = std::make_shared<SqliteOperatorStore>(m_data.filePath(SqliteOperatorStore::fileName()));
        // The lambda reads m_store when the routes are registered, so the store has to be created
        // before the server.
        m_server
            = std::make_unique<InProcessServer>([this](HttpRouter &router) { registerCrashRoutes(router, m_store); });
        ASSERT_TRUE(m_server->isRunning());
        m_client = std::make_unique<httplib::Client>(m_server->baseUrl().toStdString());
    }

    QList<OperatorStore::CrashReport> reports() const { return m_store->crashReports(); }

    // Members are destroyed in reverse order. The client and server therefore go first, the store
    // next, and the temporary folder holding the database file last.
    QTemporaryDir m_data;
    std::shared_ptr<OperatorStore> m_store;
    std::unique_ptr<InProcessServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
};

TEST_F(CrashIntakeTest, KeepsEachReportUnderANameOfItsOwn)
{
    start(true);
    // This header's value is expected back as the report's "marker" field.
    const httplib::Headers headers { { "X-Tarnwick-Crash-Log", "Tarnwick" } };
    const auto result = m_client->Post("/crash/post.php", headers,
        "email=a%40b%2ec&desc=it+quit&log=Signal%3a+11&application=tarnwick&version=2%2e0%2e0",
        "application/x-www-form-urlencoded");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_FALSE(result->body.empty()) << "the collector takes an empty answer for a failure";

    const auto kept = reports();
    ASSERT_EQ(kept.size(), 1);
    // The report is stored as a JSON text; it is parsed back here so that each field can be
    // compared.
    const QJsonObject report = QJsonDocument::fromJson(kept.first().json.toUtf8()).object();
    EXPECT_EQ(kept.first().email, QStringLiteral("a@b.c"));
    EXPECT_EQ(report.value(QStringLiteral("email")).toString(), QStringLiteral("a@b.c"));
    EXPECT_EQ(report.value(QStringLiteral("desc")).toString(), QStringLiteral("it quit"));
    EXPECT_EQ(report.value(QStringLiteral("log")).toString(), QStringLiteral("Signal: 11"));
    EXPECT_EQ(report.value(QStringLiteral("application")).toString(), QStringLiteral("tarnwick"));
    EXPECT_EQ(report.value(QStringLiteral("version")).toString(), QStringLiteral("2.0.0"));
    EXPECT_EQ(report.value(QStringLiteral("marker")).toString(), QStringLiteral("Tarnwick"));
    // "received" is written in ISO form with milliseconds and must lie within a minute of now.
    const QDateTime received
        = QDateTime::fromString(report.value(QStringLiteral("received")).toString(), Qt::ISODateWithMs);
    ASSERT_TRUE(received.isValid());
    EXPECT_LE(qAbs(received.secsTo(QDateTime::currentDateTimeUtc())), 60);

    // Reports arriving at the same moment never overwrite each other (as many as one address may
    // send at once).
    std::vector<std::thread> senders;
    // Four threads, each with its own client, post the same body at once. Together with the first
    // report, five must be kept.
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back([this] {
            httplib::Client client(m_server->baseUrl().toStdString());
            client.Post("/crash/post.php", "log=same", "application/x-www-form-urlencoded");
        });
    }
    for (std::thread &sender : senders)
        sender.join();
    EXPECT_EQ(reports().size(), 5);
}

TEST_F(CrashIntakeTest, RefusesWhatItCannotKeep)
{
    start(true);

    const auto noLog = m_client->Post("/crash/post.php", "email=&desc=hello", "application/x-www-form-urlencoded");
    ASSERT_TRUE(noLog);
    EXPECT_EQ(noLog->status, 400);

    // "log=" plus maximumBodyBytes + 1 bytes makes the body five bytes over the bound.
    const std::string huge(size_t(CrashIntake::maximumBodyBytes) + 1, 'a');
    const auto tooLarge = m_client->Post("/crash/post.php", "log=" + huge, "application/x-www-form-urlencoded");
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->status, 413);

    // Without a length announced, the body is dropped once it passes the bound.
    httplib::Client chunkedClient(m_server->baseUrl().toStdString());
    // A provider without a length makes httplib send the body in chunks, so the server cannot
    // refuse it by its announced size.
    std::size_t offered = 0;
    const auto chunked = chunkedClient.Post(
        "/crash/post.php",
        [&offered](std::size_t, httplib::DataSink &sink) {
            const std::string block(64 * 1024, 'b');
            // Blocks of 65536 bytes are written until the total passes the bound by more than one
            // block, and then the stream ends. The server must still answer 413.
            if (offered > std::size_t(CrashIntake::maximumBodyBytes) + block.size()) {
                sink.done();
                return true;
            }
            offered += block.size();
            return sink.write(block.data(), block.size());
        },
        "application/x-www-form-urlencoded");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->status, 413);

    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(CrashIntakeTest, WithoutALastingStoreSaysItKeepsNothing)
{
    // With no store, the route must answer 503 rather than accept a report it cannot keep.
    start(false);
    const auto result = m_client->Post("/crash/post.php", "log=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 503);
}

} // namespace

// What an operator reads with "tarnwick-server --data DIR --list-crashes": one line per report.
TEST_F(CrashIntakeTest, ListsTheKeptReportsOneLineEach)
{
    start(true);
    m_client->Post(
        "/crash/post.php", "log=x&application=tarnwick&version=2%2e0&email=a%40b", "application/x-www-form-urlencoded");
    // The encoded newline in "application" must appear escaped as "\x0a" in the listing, so that
    // one report stays one line.
    m_client->Post("/crash/post.php", "log=y&application=evil%0aforged+line", "application/x-www-form-urlencoded");
    const QStringList lines = CrashIntake::listReports(*m_store);
    ASSERT_EQ(lines.size(), 2);
    const QString kept = lines.filter(QStringLiteral("tarnwick")).value(0);
    const QString forged = lines.filter(QStringLiteral("evil")).value(0);
    EXPECT_TRUE(kept.contains(QStringLiteral(" tarnwick 2.0 a@b "))) << kept.toStdString();
    EXPECT_FALSE(forged.contains(QLatin1Char('\n'))) << "values cannot forge lines";
    EXPECT_TRUE(forged.contains(QStringLiteral("evil\\x0aforged"))) << forged.toStdString();
}
