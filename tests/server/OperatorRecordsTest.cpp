/*
 * Tests two operator records kept in an in-memory SQLite store: crash reports moved in from the
 * old one-file-per-report folder, and the census of update checks. The folder tests write files,
 * run CrashIntake::importReportFolder, then read back through the store and
 * CrashIntake::listReports. A folder read in full is renamed aside and never read again, while one
 * unreadable file keeps the whole folder for a later pass. The census tests drive UpdateCheckLog
 * directly for its pruning limits, and through the registered update routes, via serve, for what
 * one check records.
 */
#include "server/http/HttpRouter.h"
#include "server/operator/CrashIntake.h"
#include "server/operator/OperatorRoutes.h"
#include "server/operator/SqliteOperatorStore.h"
#include "server/operator/UpdateCheckLog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    // ASSERT_TRUE needs a void function; a failed open ends only this helper, though gtest still
    // marks the running test failed.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Root reads files whatever their mode. Without these two capabilities the calling thread (and
// only it: capabilities are per thread) is held to the mode like anyone else.
bool dropReadOverrideOnThisThread()
{
    // Version 3 takes two 32-bit data words, the size _LINUX_CAPABILITY_U32S_3 gives the array;
    // pid 0 in the header names the calling thread.
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    // Read first, so the permitted and inheritable sets and every other effective bit go back to
    // capset unchanged.
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // CAP_TO_INDEX picks the word that holds a capability and CAP_TO_MASK its bit in that word;
    // only the effective set is cleared.
    for (const int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
        data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    return syscall(SYS_capset, &header, data) == 0;
}

// The folder where earlier servers kept one JSON file per report.
class CrashFolderImport : public testing::Test {
protected:
    // Three files: a well-formed report, a .json file that is not JSON, and a file without the
    // .json suffix; the import counts below show the last is ignored and the second is still
    // taken.
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        // reportsDirectory is derived from the options' data directory, so pointing that at the
        // temporary directory keeps the folder inside it.
        m_options.dataDir = m_data.path();
        m_folder = CrashIntake::reportsDirectory(m_options);
        ASSERT_TRUE(QDir().mkpath(m_folder));
        writeFile(m_folder + QStringLiteral("/20260101T000000.000Z-aaaa.json"),
            R"({"received":"2026-01-01T00:00:00.000Z","application":"tarnwick","version":"1.0","email":"a@b","log":"x"})");
        writeFile(m_folder + QStringLiteral("/20260102T000000.000Z-bbbb.json"), "not json at all");
        writeFile(m_folder + QStringLiteral("/notes.txt"), "not a report");
    }

    QTemporaryDir m_data;
    ServerOptions m_options;
    QString m_folder;
    // In memory, so each test starts from an empty store.
    SqliteOperatorStore m_store { QStringLiteral(":memory:") };
};

TEST_F(CrashFolderImport, TakesEveryReportOnceAndKeepsTheFiles)
{
    // Two, not three: notes.txt is not taken.
    EXPECT_EQ(CrashIntake::importReportFolder(m_folder, m_store), 2);
    const auto reports = m_store.crashReports();
    ASSERT_EQ(reports.size(), 2);
    // The test does not rely on the store's order, so each report is picked by its name, which is
    // the file name without .json.
    const auto &readable = reports.at(reports.at(0).name.endsWith(QStringLiteral("aaaa")) ? 0 : 1);
    const auto &unreadable = reports.at(reports.at(0).name.endsWith(QStringLiteral("aaaa")) ? 1 : 0);
    EXPECT_EQ(readable.name, QStringLiteral("20260101T000000.000Z-aaaa"));
    EXPECT_EQ(readable.email, QStringLiteral("a@b"));
    EXPECT_EQ(QJsonDocument::fromJson(readable.json.toUtf8()).object().value(QStringLiteral("log")).toString(),
        QStringLiteral("x"));
    EXPECT_EQ(unreadable.json, QStringLiteral("not json at all")) << "kept as it stands for the operator";

    // The folder itself is renamed to its path plus .imported, files and all, so the second call
    // finds no folder and returns 0.
    EXPECT_FALSE(QDir(m_folder).exists()) << "imported once";
    EXPECT_TRUE(QFile::exists(m_folder + QStringLiteral(".imported/20260101T000000.000Z-aaaa.json")));
    EXPECT_EQ(CrashIntake::importReportFolder(m_folder, m_store), 0);

    // Each line gives received time, application, version, email and name, with - for a missing
    // field.
    const QStringList lines = CrashIntake::listReports(m_store);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0).toStdString(), "2026-01-01T00:00:00.000Z tarnwick 1.0 a@b 20260101T000000.000Z-aaaa");
    // Without a time of its own, a report takes its file's.
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral("Z - - - 20260102T000000.000Z-bbbb"))) << lines.at(1).toStdString();
}

TEST_F(CrashFolderImport, AFileItCannotReadLeavesTheFolderForTheNextStart)
{
    // The owner may write this file but not read it.
    const QString locked = m_folder + QStringLiteral("/20260103T000000.000Z-cccc.json");
    writeFile(locked, "{}");
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    int imported = -1;
    // Starts true so a run without root, which needs no dropping, passes the check below.
    bool dropped = true;
    // The import runs on its own thread because the capabilities are dropped per thread; the main
    // thread keeps them for cleanup, and join comes before any check reads the captured results.
    std::thread([&] {
        if (geteuid() == 0)
            dropped = dropReadOverrideOnThisThread();
        imported = CrashIntake::importReportFolder(m_folder, m_store);
    }).join();
    ASSERT_TRUE(dropped);
    // The two readable reports are taken, but the locked one keeps the folder where it is.
    EXPECT_EQ(imported, 2);
    EXPECT_TRUE(QDir(m_folder).exists());
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Only the newly readable report is counted; the two already stored are not counted again, and
    // with nothing left unread the folder is renamed away.
    EXPECT_EQ(CrashIntake::importReportFolder(m_folder, m_store), 1) << "the rest is not taken twice";
    EXPECT_EQ(m_store.crashReports().size(), 3);
    EXPECT_FALSE(QDir(m_folder).exists());
}

// Answers one request without a socket: finds the route by method and path and calls its handler
// with a loopback remote address, or gives an empty 404 when no route matches. Whether the path is
// known for another method is not used.
HttpResponse serve(
    const HttpRouter &router, const std::string &method, const std::string &path, const std::string &query)
{
    bool known = false;
    const HttpRouter::Route *route = router.find(method, path, &known);
    if (!route)
        return HttpResponse::text(404, "");
    HttpRequest request;
    request.method = method;
    request.path = path;
    request.query = query;
    request.remoteAddress = "127.0.0.1";
    return route->handler(request);
}

TEST(UpdateCheckRecord, TheCensusKeepsItsTimeAndRowLimits)
{
    const auto store = std::make_shared<SqliteOperatorStore>(QStringLiteral(":memory:"));
    // Rows older than 100 s or beyond the newest 3 are pruned, but not on every record.
    UpdateCheckLog census(store, { .seconds = 100, .rows = 3, .pruneEvery = 2 });
    const auto record = [&](qint64 time) {
        census.record({ time, QString::number(time), QString(), QString(), QString() });
    };
    for (qint64 time = 1000; time < 1005; ++time)
        record(time);
    // Records at 1000 to 1004: five leave three rows, the oldest 1002, so the row limit acted at
    // the fifth. latestUpdateChecks lists newest first, so back() is the oldest.
    auto checks = store->latestUpdateChecks(10);
    ASSERT_EQ(checks.size(), 3) << "pruned at the fifth record";
    EXPECT_EQ(checks.back().time, 1002);

    record(2000);
    EXPECT_EQ(store->latestUpdateChecks(10).size(), 4) << "not pruned at every record";
    // Pruning acts again at the seventh record; the 100 s bound, counted back from 2001, removes
    // everything before 1901, that is 1002 to 1004.
    record(2001);
    checks = store->latestUpdateChecks(10);
    ASSERT_EQ(checks.size(), 2) << "what is older than 100 s went";
    EXPECT_EQ(checks.back().time, 2000);
}

TEST(UpdateCheckRecord, EachCheckIsRecordedAndTheListAnswered)
{
    const auto store = std::make_shared<SqliteOperatorStore>(QStringLiteral(":memory:"));
    {
        // The census is written after the answer, on its own thread; the routes going away
        // write what is still queued.
        HttpRouter router;
        // Default options; the store is shared so its rows outlive the router.
        registerUpdateRoutes(router, ServerOptions {}, store);
        const HttpResponse answer
            = serve(router, "GET", "/updates/write.php", "host=Zo%c3%ab%0aPC&version=2.0&application=tarnwick");
        EXPECT_EQ(answer.status, 200);
        // A 5000-digit version and no host; its answer is not checked.
        serve(router, "GET", "/updates/write.php", "version=" + std::string(5000, '9'));
    }

    const auto checks = store->latestUpdateChecks(10);
    // Newest first, so at(1) is the first request.
    ASSERT_EQ(checks.size(), 2);
    EXPECT_EQ(checks.at(1).host, QStringLiteral("Zoë\nPC"));
    EXPECT_EQ(checks.at(1).version, QStringLiteral("2.0"));
    EXPECT_EQ(checks.at(1).application, QStringLiteral("tarnwick"));
    EXPECT_EQ(checks.at(1).address, QStringLiteral("127.0.0.0/24")) << "the network, not the address";
    EXPECT_EQ(checks.at(0).host, QString()) << "a check without a host is recorded too";
    EXPECT_EQ(checks.at(0).version, QString(64, QLatin1Char('9'))) << "fields are kept short";
    // networkOf cuts an IPv6 address to its /48 and gives an empty string for text that is not an
    // address, as here.
    EXPECT_EQ(UpdateCheckLog::networkOf("2001:db8:1234:5678::1"), QStringLiteral("2001:db8:1234::/48"));
    EXPECT_EQ(UpdateCheckLog::networkOf("garbage"), QString());
}

} // namespace
