/*
 * Runs a program that crashes on purpose, in each failure mode, and checks what crash capture
 * leaves behind. Each mode must end with exit code 255 and leave one report of the right kind,
 * with version, time and backtrace lines. It must also leave the record written by the collector
 * found beside the program; that collector starts on its own, so its record is awaited after the
 * program exits. Runs in "start" mode cover reports left by earlier runs: they are offered, an
 * empty one is trashed, and a report is kept while no collector can start. One test runs the real
 * collector offscreen and ends it with SIGTERM to show the report stays. Each test builds its own
 * TestEnvironment before it runs.
 */
#include "platform/Version.h"
#include "shared/TWCrashLogPaths.h"
#include "shared/TWFileManagerAdditions.h"
#include "tests/crash/CrashProcess.h"
#include "tests/fakes/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>
#include <memory>
#include <signal.h>

namespace {

// Returns an empty string for a missing or unreadable file, which the tests treat as "no report".
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Creates the parent folders first. The ASSERT only returns from this helper; the calling test
// goes on running.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// The collector beside the crashing program writes this file as a .partial file and renames it
// into place. Once the file exists, all four of its lines are there: argument count, crash log
// present, exception log present, and own session.
QString collectorRecord()
{
    return qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/collector-started");
}

class CrashCaptureTest : public testing::Test {
protected:
    void SetUp() override { m_environment = std::make_unique<TestEnvironment>(); }
    std::unique_ptr<TestEnvironment> m_environment;
};

// mode is the crashing program's argument, and exceptionLog picks which of the two logs must
// exist. expectedLines must each appear as a whole report line. faultingFunction must appear in
// the backtrace, and asanOptions are appended to the sanitizer options.
struct CrashCase {
    const char *mode;
    bool exceptionLog;
    QStringList expectedLines;
    const char *faultingFunction;
    const char *asanOptions = "";
};

// GoogleTest shows a failing parameter by its mode alone.
void PrintTo(const CrashCase &crashCase, std::ostream *out)
{
    *out << crashCase.mode;
}

class CrashModes : public CrashCaptureTest, public testing::WithParamInterface<CrashCase> { };

TEST_P(CrashModes, ReportsStartsCollectorAndEndsWith255)
{
    const CrashCase &crash = GetParam();
    // Taken before the run, so it gives a lower bound for the report's Date/Time line.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    const CrashRun run = runCrashingProgram(
        QStringLiteral(CRASH_ON_PURPOSE), QString::fromLatin1(crash.mode), QString::fromLatin1(crash.asanOptions));

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << run.errorOutput.toStdString();
    EXPECT_EQ(run.exitCode, 255) << run.errorOutput.toStdString();

    const QString logPath = crash.exceptionLog ? TWCrashLogPaths::exceptionLogPath() : TWCrashLogPaths::crashLogPath();
    const QString otherLog = crash.exceptionLog ? TWCrashLogPaths::crashLogPath() : TWCrashLogPaths::exceptionLogPath();
    const QString report = readText(logPath);
    ASSERT_FALSE(report.isEmpty()) << "no report at " << logPath.toStdString();
    EXPECT_FALSE(QFileInfo::exists(otherLog));
    // Exactly one file in the log folder, so no temporary file from writing the report is left
    // beside it.
    EXPECT_EQ(QDir(TWCrashLogPaths::directory()).entryList(QDir::Files).size(), 1) << "no half-written report left";

    // contains() on the split list matches whole lines only, so each expected line must stand
    // alone in the report.
    const QStringList lines = report.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Version: " TARNWICK_VERSION))) << report.toStdString();
    for (const QString &expected : crash.expectedLines)
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << " missing in\n" << report.toStdString();

    // Compiled once for all parameters. MultilineOption lets ^ and $ match at each line, so the
    // line can sit anywhere in the report.
    static const QRegularExpression dateLine(
        QStringLiteral("^Date/Time: (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) UTC$"),
        QRegularExpression::MultilineOption);
    const auto date = dateLine.match(report);
    ASSERT_TRUE(date.hasMatch()) << report.toStdString();
    // fromString gives a local time; setTimeSpec only relabels it as UTC without shifting the
    // clock values, matching the UTC suffix in the report.
    QDateTime written = QDateTime::fromString(date.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    written.setTimeSpec(Qt::UTC);
    // One second of slack on each side, because the report holds whole seconds while started has
    // milliseconds. A run started at 10.700 s and written in the same second shows 10, below
    // started; the -1 admits it.
    EXPECT_GE(written, started.addSecs(-1));
    EXPECT_LE(written, QDateTime::currentDateTimeUtc().addSecs(1));

    // The backtrace is the faulting thread's: it holds the failing function, and on a worker thread
    // not main().
    const QString backtrace = report.section(QStringLiteral("Backtrace of the crashed thread:\n"), 1);
    // section(..., 1) is the text after the heading. Without the heading it is empty, and this
    // check fails.
    EXPECT_TRUE(backtrace.contains(QLatin1String(crash.faultingFunction))) << report.toStdString();
    // "(main+" is how a main() frame shows up as symbol plus offset. Thread modes must not show
    // it, because their backtrace belongs to the worker thread.
    if (QByteArray(crash.mode).startsWith("thread-")) {
        EXPECT_FALSE(backtrace.contains(QStringLiteral("(main+"))) << report.toStdString();
    }

    // The collector is started by the crashing program and may write its record after that program
    // has exited.
    ASSERT_TRUE(waitForFile(collectorRecord(), 10000)) << "the collector was not started";
    const QStringList record = readText(collectorRecord()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The whole record must match: no arguments, exactly the log of this mode present, and the
    // collector leading its own session (its session id equals its pid).
    EXPECT_EQ(record,
        (QStringList { QStringLiteral("arguments=0"),
            crash.exceptionLog ? QStringLiteral("crash log=0") : QStringLiteral("crash log=1"),
            crash.exceptionLog ? QStringLiteral("exception log=1") : QStringLiteral("exception log=0"),
            QStringLiteral("own session=1") }));
}

// Test names come from the mode with hyphens removed.
INSTANTIATE_TEST_SUITE_P(Table, CrashModes,
    testing::Values(
        CrashCase { "main-null", false, { QStringLiteral("Signal: 11 (SIGSEGV)") }, "dereferenceNullOnPurpose" },
        CrashCase { "thread-null", false, { QStringLiteral("Signal: 11 (SIGSEGV)") }, "dereferenceNullOnPurpose" },
        CrashCase { "fpe", false, { QStringLiteral("Signal: 8 (SIGFPE)") }, "divideByZeroOnPurpose" },
        CrashCase { "stack-overflow", false, { QStringLiteral("Signal: 11 (SIGSEGV)") }, "overflowStackOnPurpose" },
        CrashCase {
            "thread-stack-overflow", false, { QStringLiteral("Signal: 11 (SIGSEGV)") }, "overflowStackOnPurpose" },
        // Linux has no system crash reporter: an abort() is reported like the other fatal signals.
        CrashCase { "abort", false, { QStringLiteral("Signal: 6 (SIGABRT)") }, "abortOnPurpose" },
        CrashCase { "qfatal", false, { QStringLiteral("Signal: 6 (SIGABRT)") }, "fatalOnPurpose" },
        // The uncaught std::bad_alloc of an exhausted heap: the report needs no memory.
        CrashCase { "bad-alloc", true,
            { QStringLiteral("Exception: std::bad_alloc"), QStringLiteral("Reason: std::bad_alloc") },
            "exhaustMemoryOnPurpose", "allocator_may_return_null=1:soft_rss_limit_mb=400" },
        CrashCase { "exception", true,
            { QStringLiteral("Exception: std::runtime_error"), QStringLiteral("Reason: deliberate failure") },
            "throwOnPurpose" },
        CrashCase { "thread-exception", true,
            { QStringLiteral("Exception: std::runtime_error"), QStringLiteral("Reason: deliberate failure") },
            "throwOnPurpose" }),
    [](const testing::TestParamInfo<CrashCase> &info) {
        // For example, "thread-stack-overflow" becomes "threadstackoverflow". GoogleTest parameter
        // names may not contain hyphens.
        return QString::fromLatin1(info.param.mode).remove(QLatin1Char('-')).toStdString();
    });

// A start with nothing left over exits 0 and prints nothing. It creates no trash folder and starts
// no collector.
TEST_F(CrashCaptureTest, StartWithoutOldLogsMovesAndLogsNothing)
{
    const CrashRun run = runCrashingProgram(QStringLiteral(CRASH_ON_PURPOSE), QStringLiteral("start"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.errorOutput.isEmpty()) << run.errorOutput.toStdString();
    EXPECT_FALSE(QFileInfo::exists(TWFileManagerAdditions::trashDirectory()));
    EXPECT_FALSE(QFileInfo::exists(collectorRecord()));
}

// A report left by an earlier run was never delivered nor declined (its collector could not start,
// or ended before the user chose): the next start offers it through a fresh collector.
TEST_F(CrashCaptureTest, StartOffersLeftOverReportsAndTrashesEmptyOnes)
{
    // An empty exception log and a non-empty crash log, as an earlier run could leave them.
    writeFile(TWCrashLogPaths::exceptionLogPath(), QByteArray());
    writeFile(TWCrashLogPaths::crashLogPath(), "old crash");

    const CrashRun run = runCrashingProgram(QStringLiteral(CRASH_ON_PURPOSE), QStringLiteral("start"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();

    ASSERT_TRUE(waitForFile(collectorRecord(), 10000)) << "the collector was not started";
    // The collector sees only the crash log: the empty exception log was moved away before the
    // collector started.
    EXPECT_TRUE(readText(collectorRecord()).contains(QStringLiteral("crash log=1\nexception log=0\n")))
        << readText(collectorRecord()).toStdString();
    // The report offered to the collector is left in place, byte for byte.
    EXPECT_EQ(readText(TWCrashLogPaths::crashLogPath()), QStringLiteral("old crash"));
    const QString files = TWFileManagerAdditions::trashDirectory() + QStringLiteral("/files");
    // The trashed log keeps its file name under the trash folder's files subfolder.
    EXPECT_TRUE(QFileInfo::exists(files + QStringLiteral("/Tarnwick.exception.log"))) << "nothing in it to offer";
}

TEST_F(CrashCaptureTest, ReportIsKeptWhenTheCollectorCannotStart)
{
    // Points the collector at a path inside the test root that does not exist.
    QProcessEnvironment noCollector;
    noCollector.insert(
        QStringLiteral("CRASH_ON_PURPOSE_COLLECTOR"), m_environment->root() + QStringLiteral("/missing"));
    const CrashRun crash
        = runCrashingProgram(QStringLiteral(CRASH_ON_PURPOSE), QStringLiteral("main-null"), {}, noCollector);
    ASSERT_TRUE(crash.finished);
    // The crash still ends with 255 and the report is still written when no collector can be
    // started.
    EXPECT_EQ(crash.exitCode, 255) << crash.errorOutput.toStdString();
    const QString report = readText(TWCrashLogPaths::crashLogPath());
    ASSERT_TRUE(report.contains(QStringLiteral("Signal: 11 (SIGSEGV)"))) << report.toStdString();

    // The next start still finds no collector: the report stays, unread.
    const CrashRun stillMissing
        = runCrashingProgram(QStringLiteral(CRASH_ON_PURPOSE), QStringLiteral("start"), {}, noCollector);
    ASSERT_TRUE(stillMissing.finished);
    EXPECT_EQ(stillMissing.exitCode, 0);
    // No collector again: a note on standard error, the report unchanged, and nothing trashed.
    EXPECT_TRUE(stillMissing.errorOutput.contains("kept for the next start")) << stillMissing.errorOutput.toStdString();
    EXPECT_EQ(readText(TWCrashLogPaths::crashLogPath()), report);
    EXPECT_FALSE(QFileInfo::exists(TWFileManagerAdditions::trashDirectory()));

    // With the collector back, the report is offered.
    const CrashRun withCollector = runCrashingProgram(QStringLiteral(CRASH_ON_PURPOSE), QStringLiteral("start"));
    ASSERT_TRUE(withCollector.finished);
    ASSERT_TRUE(waitForFile(collectorRecord(), 10000)) << "the collector was not started";
    EXPECT_TRUE(readText(collectorRecord()).contains(QStringLiteral("crash log=1")));
}

TEST_F(CrashCaptureTest, RealCollectorKeepsTheReportUntilTheUserDecides)
{
    const QString collector = QStringLiteral(REAL_COLLECTOR);
    ASSERT_TRUE(QFileInfo::exists(collector)) << collector.toStdString();
    // Set in this process so the crashing program, and the collector it starts, inherit it through
    // runCrashingProgram's copy of the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");

    const CrashRun run = runCrashingProgram(QStringLiteral(CRASH_ON_PURPOSE_E2E), QStringLiteral("main-null"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 255) << run.errorOutput.toStdString();

    // It shows the report and waits for the user; a log-out ends it before the user chose.
    QList<qint64> collectors;
    // Polls up to 500 × 20 ms = 10 s for the collector to appear under this test's home.
    for (int i = 0; i < 500 && collectors.isEmpty(); ++i) {
        collectors = processesOf(collector, m_environment->root() + QStringLiteral("/home"));
        QThread::msleep(20);
    }
    ASSERT_EQ(collectors.size(), 1);
    QThread::msleep(2000); // time to find and show the log
    // SIGTERM stands for the log-out that ends the collector before the user chose.
    ASSERT_EQ(kill(pid_t(collectors.first()), SIGTERM), 0);
    // Gives the collector up to 250 × 20 ms = 5 s to exit.
    for (int i = 0; i < 250 && !processesOf(collector, m_environment->root() + QStringLiteral("/home")).isEmpty(); ++i)
        QThread::msleep(20);
    EXPECT_TRUE(processesOf(collector, m_environment->root() + QStringLiteral("/home")).isEmpty());
    // Neither delivered nor declined: kept for the next start to offer.
    EXPECT_TRUE(readText(TWCrashLogPaths::crashLogPath()).contains(QStringLiteral("Signal: 11 (SIGSEGV)")));
    // No trash folder: the report was not declined.
    EXPECT_FALSE(QFileInfo::exists(TWFileManagerAdditions::trashDirectory()));
}

} // namespace
