/*
 * Runs real tarnwick-server processes through ServerProcess and fetches from them with an httplib
 * client. The tests cover demo feeds from a fixed seed, a feeds folder re-read on each request,
 * 404 for any other path, port 0, clean stops on signals, refusal of a taken port or bad option,
 * and the crash list an operator prints. Each test starts its own servers and stops them with
 * SIGTERM, expecting exit code 0.
 */
#include "tests/server/ServerProcess.h"
#include "server/feeds/DemoFeed.h"
#include "server/feeds/RealmCatalog.h"
#include "tests/server/FeedChecks.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <httplib.h>

namespace {

struct Answer {
    // Status 0 stands for no response at all, as when nothing listens on the port.
    int status = 0; // 0: no answer
    std::string contentType;
    QByteArray body;
};

Answer get(int port, const std::string &path)
{
    httplib::Client client("127.0.0.1", port);
    // Five seconds to connect and ten to read; a failed request returns a default Answer.
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const auto response = client.Get(path);
    if (!response)
        return {};
    return { response->status, response->get_header_value("Content-Type"),
        QByteArray(response->body.data(), qsizetype(response->body.size())) };
}

bool writeFile(const QString &path, const QByteArray &body)
{
    QFile file(path);
    // Truncate makes a shorter or empty document fully replace the previous one, which the
    // empty-feed step relies on.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(body) == body.size();
}

QByteArray smallFeed(const char *name, const char *load)
{
    // The name and load are spliced in unescaped, giving a feed with one realm holding one server.
    return QByteArray("<?xml version=\"1.0\"?>\n<servers updated=\"Fri, 4 Dec 2026 14:03:00 +0000\">"
                      "<realm timezone=\"united states\"><server><name>")
        + name + "</name><type>PVP</type><load>" + load + "</load><status>Online</status></server></realm></servers>\n";
}

} // namespace

// Without --feeds the demo generator answers both regions with the whole catalogue, exactly the
// document the generator makes for that minute.
TEST(ServerProcess, ServesBothDemoFeeds)
{
    ServerProcess server;
    // Seed 7 fixes the demo generator, so the body can be compared with DemoFeed::document for the
    // same seed.
    ASSERT_TRUE(server.start({ QStringLiteral("--seed"), QStringLiteral("7") })) << server.log().toStdString();
    EXPECT_EQ(server.listeningLine(), QStringLiteral("listening on http://127.0.0.1:%1").arg(server.port()));

    const struct {
        const char *path;
        Region region;
    } feeds[] = { { "/tarnwick/us.xml", Region::US }, { "/tarnwick/eu.xml", Region::EU } };
    for (const auto &feed : feeds) {
        // The times before and after bracket the request. If a minute boundary falls between them,
        // the body matches the document of one of the two, and its updated time lies within 60 s
        // before after.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const Answer answer = get(server.port(), feed.path);
        const QDateTime after = QDateTime::currentDateTimeUtc();
        ASSERT_EQ(answer.status, 200) << feed.path;
        EXPECT_NE(answer.contentType.find("xml"), std::string::npos) << answer.contentType;
        const FeedSummary summary = readFeed(answer.body);
        EXPECT_TRUE(summary.error.isEmpty()) << feed.path << ": " << summary.error.toStdString();
        // One server entry per realm of that region's catalogue.
        EXPECT_EQ(summary.servers.size(), RealmCatalog::forRegion(feed.region).realms().size()) << feed.path;
        const QDateTime updated = parseFeedDate(summary.updated);
        ASSERT_TRUE(updated.isValid()) << summary.updated.toStdString();
        EXPECT_LE(updated.secsTo(after), 60);
        EXPECT_GE(updated.secsTo(after), 0);
        EXPECT_TRUE(answer.body == DemoFeed::document(feed.region, 7, before)
            || answer.body == DemoFeed::document(feed.region, 7, after))
            << feed.path;
    }
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// --feeds DIR: the files are served as they are and read again on every request, so a test can
// change the document between two fetches; a missing file is a 404.
TEST(ServerProcess, ReadsTheFeedsFolderAfreshOnEveryRequest)
{
    QTemporaryDir feeds;
    ASSERT_TRUE(feeds.isValid());
    const QString us = feeds.filePath(QStringLiteral("us.xml"));
    const QString eu = feeds.filePath(QStringLiteral("eu.xml"));
    ASSERT_TRUE(writeFile(us, smallFeed("Aegwynn", "Low")));
    ServerProcess server;
    ASSERT_TRUE(server.start({ QStringLiteral("--feeds"), feeds.path() })) << server.log().toStdString();

    Answer answer = get(server.port(), "/tarnwick/us.xml");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, smallFeed("Aegwynn", "Low"));
    // eu.xml has not been written yet, so it is a 404.
    EXPECT_EQ(get(server.port(), "/tarnwick/eu.xml").status, 404);

    ASSERT_TRUE(writeFile(us, smallFeed("Aegwynn", "High")));
    // The content is not validated; whatever bytes the file holds are sent.
    ASSERT_TRUE(writeFile(eu, "not even XML: served as it is"));
    EXPECT_EQ(get(server.port(), "/tarnwick/us.xml").body, smallFeed("Aegwynn", "High"));
    answer = get(server.port(), "/tarnwick/eu.xml");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, QByteArray("not even XML: served as it is"));

    // An empty file is an empty feed, not a missing one.
    ASSERT_TRUE(writeFile(us, QByteArray()));
    answer = get(server.port(), "/tarnwick/us.xml");
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body.isEmpty());

    ASSERT_TRUE(QFile::remove(us));
    EXPECT_EQ(get(server.port(), "/tarnwick/us.xml").status, 404);
    // A folder in the file's place is not a feed either.
    ASSERT_TRUE(QDir(feeds.path()).mkdir(QStringLiteral("us.xml")));
    EXPECT_EQ(get(server.port(), "/tarnwick/us.xml").status, 404);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(ServerProcess, AnswersUnknownPathsWithNotFound)
{
    QTemporaryDir feeds;
    ASSERT_TRUE(writeFile(feeds.filePath(QStringLiteral("us.xml")), smallFeed("Aegwynn", "Low")));
    ASSERT_TRUE(writeFile(feeds.filePath(QStringLiteral("secret.txt")), "must not be served"));
    ServerProcess server;
    ASSERT_TRUE(server.start({ QStringLiteral("--feeds"), feeds.path() }));
    // Case differences, extra path segments, a file in the folder that is not a feed, raw and
    // percent-encoded dot segments, and the feed name at the root all give 404, and none leak the
    // secret file's text.
    const char *paths[] = {
        "/",
        "/tarnwick/",
        "/tarnwick/asia.xml",
        "/tarnwick/US.xml",
        "/tarnwick/us.xml/more",
        "/tarnwick/secret.txt",
        "/tarnwick/../tarnwick/secret.txt",
        "/tarnwick/%2e%2e/secret.txt",
        "/us.xml",
    };
    for (const char *path : paths) {
        const Answer answer = get(server.port(), path);
        EXPECT_EQ(answer.status, 404) << path;
        EXPECT_FALSE(answer.body.contains("must not be served")) << path;
    }
    // Still answering afterwards.
    EXPECT_EQ(get(server.port(), "/tarnwick/us.xml").status, 200);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// "--port 0" takes any free port and says which in its one stdout line, so two servers can run
// side by side.
TEST(ServerProcess, PortZeroPicksAFreePortAndSaysWhich)
{
    ServerProcess first;
    ServerProcess second;
    ASSERT_TRUE(first.start({}));
    // Both ask for port 0, and each reads its own port from its listening line.
    ASSERT_TRUE(second.start({}));
    EXPECT_GT(first.port(), 0);
    EXPECT_NE(first.port(), second.port());
    EXPECT_EQ(second.listeningLine(), QStringLiteral("listening on http://127.0.0.1:%1").arg(second.port()));
    EXPECT_EQ(get(first.port(), "/tarnwick/us.xml").status, 200);
    EXPECT_EQ(get(second.port(), "/tarnwick/eu.xml").status, 200);
    EXPECT_EQ(first.stop(SIGTERM), 0);
    EXPECT_EQ(second.stop(SIGTERM), 0);
}

// Each stop signal ends the process with status 0 after logging the requests it served, also with
// an idle keep-alive connection still open.
TEST(ServerProcess, StopsCleanlyOnSignals)
{
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        ServerProcess server;
        ASSERT_TRUE(server.start({})) << signal;
        // This keep-alive connection stays open through the stop, which must still finish within
        // 10 s.
        httplib::Client keptOpen("127.0.0.1", server.port());
        keptOpen.set_keep_alive(true);
        ASSERT_TRUE(keptOpen.Get("/tarnwick/us.xml")) << signal;
        EXPECT_EQ(get(server.port(), "/nowhere").status, 404);

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(server.stop(signal), 0) << signal;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << signal;
        const QString log = server.log();
        EXPECT_TRUE(log.contains(QStringLiteral("GET /tarnwick/us.xml 200"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("GET /nowhere 404"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("stopping on signal"))) << log.toStdString();
        // The log must hold no sanitizer report from the shutdown.
        EXPECT_FALSE(log.contains(QStringLiteral("Sanitizer"))) << log.toStdString();
        // Nobody answers any more.
        EXPECT_EQ(get(server.port(), "/tarnwick/us.xml").status, 0) << signal;
    }
}

// A port that is taken, or a bad option, ends at once with an error and no listening line.
TEST(ServerProcess, RefusesWhatItCannotDo)
{
    ServerProcess running;
    ASSERT_TRUE(running.start({}));
    QProcess taken;
    // A second server on the running one's port must exit normally with a nonzero code and print
    // no listening line.
    taken.start(QStringLiteral(TARNWICK_SERVER_BINARY), { QStringLiteral("--port"), QString::number(running.port()) });
    ASSERT_TRUE(taken.waitForFinished(15000));
    EXPECT_EQ(taken.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(taken.exitCode(), 0);
    EXPECT_FALSE(taken.readAllStandardOutput().contains("listening on"));

    QProcess bad;
    // A non-numeric port must exit nonzero with something on standard error.
    bad.start(QStringLiteral(TARNWICK_SERVER_BINARY), { QStringLiteral("--port"), QStringLiteral("http") });
    ASSERT_TRUE(bad.waitForFinished(15000));
    EXPECT_NE(bad.exitCode(), 0);
    EXPECT_FALSE(bad.readAllStandardError().isEmpty());
    EXPECT_EQ(running.stop(SIGTERM), 0);
}

// What an operator reads with --list-crashes: the reports the server took in, together with those
// an earlier server kept as files in the data folder (taken into the store at start).
TEST(ServerProcess, ListsCrashReportsOfTheStoreAndOfAnOlderDataFolder)
{
    QTemporaryDir data;
    ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("crash-reports"))));
    // The file sits in crash-reports, where an earlier server kept its reports; start imports it
    // into the store.
    QFile older(data.filePath(QStringLiteral("crash-reports/20250101T000000.000Z-0123456789ab.json")));
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    // Within the time reports are kept; older ones go at the next report, their files staying in
    // crash-reports.imported.
    const QString yesterday = QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODateWithMs);
    // Received yesterday, so it stays within the time reports are kept and still appears in the
    // list.
    older.write(R"({"received":")" + yesterday.toUtf8() + R"(","application":"tarnwick","version":"1.0","log":"x"})");
    older.close();

    ServerProcess server;
    ASSERT_TRUE(server.start({ QStringLiteral("--data"), data.path() })) << server.log().toStdString();
    httplib::Client client("127.0.0.1", server.port());
    // The form fields decode to log "Signal: 11", version 2.0 and email a@b.
    const auto posted = client.Post("/crash/post.php", { { "X-Tarnwick-Crash-Log", "Tarnwick" } },
        "log=Signal%3a+11&application=tarnwick&version=2%2e0&email=a%40b", "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 200);
    // An update check on the same server must also be answered with 200.
    const auto checked = client.Get("/updates/write.php?host=h&version=2.0&application=tarnwick");
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->status, 200);
    EXPECT_EQ(server.stop(SIGTERM), 0);
    // After import the file has moved to crash-reports.imported.
    EXPECT_TRUE(
        QFile::exists(data.filePath(QStringLiteral("crash-reports.imported/20250101T000000.000Z-0123456789ab.json"))));

    QProcess list;
    list.start(QStringLiteral(TARNWICK_SERVER_BINARY),
        { QStringLiteral("--data"), data.path(), QStringLiteral("--list-crashes") });
    ASSERT_TRUE(list.waitForFinished(30000));
    EXPECT_EQ(list.exitCode(), 0) << list.readAllStandardError().toStdString();
    const QStringList lines
        = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    // The older report comes first, and the "-" before its id stands for the email it lacks.
    EXPECT_EQ(lines.at(0), yesterday + QStringLiteral(" tarnwick 1.0 - 20250101T000000.000Z-0123456789ab"));
    // The posted report shows its decoded version and email.
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral(" tarnwick 2.0 a@b "))) << lines.at(1).toStdString();
}
