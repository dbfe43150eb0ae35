// The whole path after a crash, as a user on a desktop sees it: the crashed program starts the real
// collector, the collector shows the report on an X display, a click on "Send" delivers it, and the
// reference server keeps it.

#include "platform/UserDefaults.h"
#include "platform/Version.h"
#include "tests/crash/CrashProcess.h"
#include "tests/fakes/TestEnvironment.h"
#include "tests/server/ServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

namespace {

// Sets environment variables for the programs this test starts, and puts them back afterwards.
class EnvironmentOverride {
public:
    // Records the name, its current value and whether it was set at all, then overwrites it. Only
    // the pointer to the name is kept, so it must outlive this object; the string literals used
    // here do. Setting one name twice stores two entries.
    void set(const char *name, const QByteArray &value)
    {
        m_saved.append({ name, qgetenv(name), qEnvironmentVariableIsSet(name) });
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        // Walks the saved entries newest first. For a name set twice, the value saved by the first
        // call is applied last, so the original value wins.
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    // One overwritten variable. wasSet tells an empty value apart from a variable that was absent
    // and must be unset again.
    struct Saved {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> m_saved;
};

// Runs xdotool for at most 10 s and returns its standard output decoded with the local 8-bit
// encoding. A run that does not finish in time, or does not start at all, is killed and yields an
// empty string, which callers read as "nothing found".
QString xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return QString();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The reports the server keeps in its store in the data folder, read as an operator would.
QList<QJsonObject> keptReports(const QString &dataDir)
{
    // Returns one JSON object per row of crash_reports. A missing store file or a failing query
    // gives an empty list, so the caller's poll keeps waiting. A row that is not a JSON object, or
    // is NULL, yields an empty object.
    QList<QJsonObject> reports;
    sqlite3 *database = nullptr;
    // The store is opened read-only, so a store the server has not created yet is not created
    // here.
    const QByteArray path = QFile::encodeName(dataDir + QStringLiteral("/friends.sqlite"));
    if (sqlite3_open_v2(path.constData(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *query = nullptr;
        if (sqlite3_prepare_v2(database, "SELECT report FROM crash_reports", -1, &query, nullptr) == SQLITE_OK) {
            while (sqlite3_step(query) == SQLITE_ROW) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(query, 0));
                // sqlite3_column_bytes is called after sqlite3_column_text, so it gives the length
                // of that UTF-8 text.
                reports.append(QJsonDocument::fromJson(QByteArray(text, sqlite3_column_bytes(query, 0))).object());
            }
        }
        sqlite3_finalize(query);
    }
    // Closed on every path, because sqlite3_open_v2 can hand back a handle even when opening
    // fails. Closing a null handle, like finalizing a null statement, does nothing.
    sqlite3_close(database);
    return reports;
}

// Skipped rather than failed when no X display is named or xdotool is not on PATH.
TEST(CollectorDelivery, SendFromTheRealCollectorReachesTheReferenceServer)
{
    const QByteArray display = qgetenv("TARNWICK_TEST_DISPLAY");
    if (display.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs an X server in TARNWICK_TEST_DISPLAY and xdotool (scripts/test provides both)";

    // The TestEnvironment is built before the server, the settings and the home path that depend
    // on it. ServerURL then points at the loopback port this server reports, and that is where the
    // report is expected to arrive.
    TestEnvironment environment;
    QTemporaryDir data;
    ServerProcess server;
    ASSERT_TRUE(server.start({ QStringLiteral("--data"), data.path() })) << server.log().toStdString();
    UserDefaults settings(UserDefaults::standardFilePath());
    const QString serverUrl = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    ASSERT_TRUE(settings.setObject(QStringLiteral("ServerURL"), serverUrl));

    // These overrides must come before runCrashingProgram, which copies this process's environment
    // for the child. They are restored only when the test ends, after the collector has been
    // checked.
    EnvironmentOverride overrides;
    overrides.set("DISPLAY", display);
    overrides.set("QT_QPA_PLATFORM", "xcb");
    const QString collector = QStringLiteral(REAL_COLLECTOR);
    const QString home = environment.root() + QStringLiteral("/home");

    // The crashing program ends with 255 after its report is written, as in the crash-capture
    // tests.
    const CrashRun run = runCrashingProgram(QStringLiteral(CRASH_ON_PURPOSE_E2E), QStringLiteral("main-null"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 255) << run.errorOutput.toStdString();

    // The report window of this run's collector (its process lives in this test's home).
    QString window;
    // Polls every 100 ms for up to 30 s. A match is accepted only while a collector process with
    // this test's home is running. The anchored title matches the exact name, and the first
    // visible match is used.
    for (QDeadlineTimer deadline(30000); window.isEmpty() && !deadline.hasExpired(); QThread::msleep(100)) {
        const QStringList found = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--name"), QStringLiteral("^Tarnwick Crash Collector$") })
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!found.isEmpty() && !processesOf(collector, home).isEmpty())
            window = found.first();
    }
    ASSERT_FALSE(window.isEmpty()) << "no report window appeared";

    // "Send" sits in the bottom right corner of the window.
    const QString geometry = xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window });
    // Reads one NAME=number line of the --shell output. If the line is missing, the captured text
    // is empty and converts to 0.
    const auto value = [&geometry](const char *name) {
        const QRegularExpression line(
            QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(name)), QRegularExpression::MultilineOption);
        return line.match(geometry).captured(1).toInt();
    };
    // The click point is 50 px in from the right edge and 22 px up from the bottom. For X=100,
    // WIDTH=400, Y=200, HEIGHT=300 the click lands at (450, 478).
    const int x = value("X") + value("WIDTH") - 50;
    const int y = value("Y") + value("HEIGHT") - 22;
    // A failed geometry query gives WIDTH 0, so the test stops here instead of clicking near the
    // screen origin.
    ASSERT_GT(value("WIDTH"), 100) << geometry.toStdString();
    xdotool({ QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
        QStringLiteral("1") });

    QDeadlineTimer delivered(30000);
    // Polls the store every 50 ms for up to 30 s. It is read once more afterwards, so a report
    // stored right at the deadline still counts.
    while (keptReports(data.path()).isEmpty() && !delivered.hasExpired())
        QThread::msleep(50);
    const QList<QJsonObject> reports = keptReports(data.path());
    // Exactly one row is expected; a second would be a repeated delivery of the same crash.
    EXPECT_EQ(reports.size(), 1) << server.log().toStdString();
    if (!reports.isEmpty()) {
        const QJsonObject &report = reports.first();
        EXPECT_TRUE(report.value(QStringLiteral("log")).toString().contains(QStringLiteral("Signal: 11 (SIGSEGV)")));
        EXPECT_EQ(report.value(QStringLiteral("application")).toString(), QStringLiteral("tarnwick"));
        EXPECT_EQ(report.value(QStringLiteral("version")).toString(), QStringLiteral(TARNWICK_VERSION));
        EXPECT_EQ(report.value(QStringLiteral("marker")).toString(), QStringLiteral("Tarnwick"));
    }

    // Delivered, the collector closes its window and ends; one that did not is ended here.
    QDeadlineTimer ended(10000);
    // Waits up to 10 s for every collector with this home to exit.
    while (!processesOf(collector, home).isEmpty() && !ended.hasExpired())
        QThread::msleep(50);
    const QList<qint64> left = processesOf(collector, home);
    EXPECT_TRUE(left.isEmpty()) << "the collector is still running";
    // Survivors are sent SIGTERM so they do not outlive the test; the test has already failed
    // through the EXPECT above.
    for (const qint64 pid : left)
        kill(pid_t(pid), SIGTERM);
}

} // namespace
