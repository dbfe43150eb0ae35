#include "CrashProcess.h"
#include "TWCrashLogPaths.h"
#include "TWFileManagerAdditions.h"
#include "TestEnvironment.h"
#include "Version.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>
#include <memory>
#include <signal.h>

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

QString collectorRecord()
{
    return qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/collector-started");
}

class CrashCaptureTest : public testing::Test {
protected:
    void SetUp() override { m_environment = std::make_unique<TestEnvironment>(); }
    std::unique_ptr<TestEnvironment> m_environment;
};

struct CrashCase {
    const char *mode;
    bool exceptionLog;
    QStringList expectedLines;
    const char *faultingFunction;
};

void PrintTo(const CrashCase &crashCase, std::ostream *out)
{
    *out << crashCase.mode;
}

class CrashModes : public CrashCaptureTest, public testing::WithParamInterface<CrashCase> { };

TEST_P(CrashModes, ReportsStartsCollectorAndEndsWith255)
{
    const CrashCase &crash = GetParam();
    const QDateTime started = QDateTime::currentDateTimeUtc();
    const CrashRun run = runCrashingProgram(QStringLiteral(CRASH_ON_PURPOSE), QString::fromLatin1(crash.mode));

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << run.errorOutput.toStdString();
    EXPECT_EQ(run.exitCode, 255) << run.errorOutput.toStdString();

    const QString logPath = crash.exceptionLog ? TWCrashLogPaths::exceptionLogPath() : TWCrashLogPaths::crashLogPath();
    const QString otherLog = crash.exceptionLog ? TWCrashLogPaths::crashLogPath() : TWCrashLogPaths::exceptionLogPath();
    const QString report = readText(logPath);
    ASSERT_FALSE(report.isEmpty()) << "no report at " << logPath.toStdString();
    EXPECT_FALSE(QFileInfo::exists(otherLog));
    EXPECT_EQ(QDir(TWCrashLogPaths::directory()).entryList(QDir::Files).size(), 1) << "no half-written report left";

    const QStringList lines = report.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Version: " TARNWICK_VERSION))) << report.toStdString();
    for (const QString &expected : crash.expectedLines)
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << " missing in\n" << report.toStdString();

    static const QRegularExpression dateLine(QStringLiteral("^Date/Time: (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) UTC$"),
        QRegularExpression::MultilineOption);
    const auto date = dateLine.match(report);
    ASSERT_TRUE(date.hasMatch()) << report.toStdString();
    QDateTime written = QDateTime::fromString(date.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    written.setTimeSpec(Qt::UTC);
    EXPECT_GE(written, started.addSecs(-1));
    EXPECT_LE(written, QDateTime::currentDateTimeUtc().addSecs(1));

    // The backtrace is the faulting thread's: it holds the failing function, and on a worker thread
    // not main().
    const QString backtrace = report.section(QStringLiteral("Backtrace of the crashed thread:\n"), 1);
    EXPECT_TRUE(backtrace.contains(QLatin1String(crash.faultingFunction))) << report.toStdString();
    if (QByteArray(crash.mode).startsWith("thread-")) {
        EXPECT_FALSE(backtrace.contains(QStringLiteral("(main+"))) << report.toStdString();
    }

    ASSERT_TRUE(waitForFile(collectorRecord(), 10000)) << "the collector was not started";
    const QStringList record = readText(collectorRecord()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(record,
        (QStringList {QStringLiteral("arguments=0"),
            crash.exceptionLog ? QStringLiteral("crash log=0") : QStringLiteral("crash log=1"),
            crash.exceptionLog ? QStringLiteral("exception log=1") : QStringLiteral("exception log=0"),
            QStringLiteral("own session=1")}));
}

INSTANTIATE_TEST_SUITE_P(Table, CrashModes,
    testing::Values(CrashCase {"main-null", false, {QStringLiteral("Signal: 11 (SIGSEGV)")}, "dereferenceNullOnPurpose"},
        CrashCase {"thread-null", false, {QStringLiteral("Signal: 11 (SIGSEGV)")}, "dereferenceNullOnPurpose"},
        CrashCase {"fpe", false, {QStringLiteral("Signal: 8 (SIGFPE)")}, "divideByZeroOnPurpose"},
        CrashCase {"stack-overflow", false, {QStringLiteral("Signal: 11 (SIGSEGV)")}, "overflowStackOnPurpose"},
        CrashCase {"exception", true,
            {QStringLiteral("Exception: std::runtime_error"), QStringLiteral("Reason: deliberate failure")},
            "throwOnPurpose"},
        CrashCase {"thread-exception", true,
            {QStringLiteral("Exception: std::runtime_error"), QStringLiteral("Reason: deliberate failure")},
            "throwOnPurpose"}),
    [](const testing::TestParamInfo<CrashCase> &info) {
        return QString::fromLatin1(info.param.mode).remove(QLatin1Char('-')).toStdString();
    });

TEST_F(CrashCaptureTest, StartWithoutOldLogsMovesAndLogsNothing)
{
    const CrashRun run = runCrashingProgram(QStringLiteral(CRASH_ON_PURPOSE), QStringLiteral("start"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.errorOutput.isEmpty()) << run.errorOutput.toStdString();
    EXPECT_FALSE(QFileInfo::exists(TWFileManagerAdditions::trashDirectory()));
    EXPECT_FALSE(QFileInfo::exists(collectorRecord()));
}

TEST_F(CrashCaptureTest, StartMovesBothOldLogsToTrash)
{
    writeFile(TWCrashLogPaths::exceptionLogPath(), "old exception");
    writeFile(TWCrashLogPaths::crashLogPath(), "old crash");
    // An earlier run's crash log is already in the trash under the same name.
    const QString files = TWFileManagerAdditions::trashDirectory() + QStringLiteral("/files");
    writeFile(files + QStringLiteral("/Tarnwick.crash.log"), "older crash");

    const CrashRun run = runCrashingProgram(QStringLiteral(CRASH_ON_PURPOSE), QStringLiteral("start"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.errorOutput.toStdString();

    EXPECT_FALSE(QFileInfo::exists(TWCrashLogPaths::exceptionLogPath()));
    EXPECT_FALSE(QFileInfo::exists(TWCrashLogPaths::crashLogPath()));
    EXPECT_EQ(readText(files + QStringLiteral("/Tarnwick.exception.log")), QStringLiteral("old exception"));
    EXPECT_EQ(readText(files + QStringLiteral("/Tarnwick.crash.log")), QStringLiteral("older crash"));
    const QStringList suffixed = QDir(files).entryList({QStringLiteral("Tarnwick.crash.log??????")});
    ASSERT_EQ(suffixed.size(), 1);
    EXPECT_EQ(readText(files + QLatin1Char('/') + suffixed.first()), QStringLiteral("old crash"));
}

TEST_F(CrashCaptureTest, AbortIsLeftAloneAndStartsNoCollector)
{
    const CrashRun run = runCrashingProgram(QStringLiteral(CRASH_ON_PURPOSE), QStringLiteral("abort"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, QProcess::CrashExit);
    EXPECT_EQ(run.exitCode, SIGABRT);
    QThread::msleep(500);
    EXPECT_FALSE(QFileInfo::exists(collectorRecord()));
    EXPECT_FALSE(QFileInfo::exists(TWCrashLogPaths::crashLogPath()));
}

TEST_F(CrashCaptureTest, RealCollectorPicksUpTheReport)
{
    const QString collector = QStringLiteral(REAL_COLLECTOR);
    ASSERT_TRUE(QFileInfo::exists(collector)) << collector.toStdString();
    qputenv("QT_QPA_PLATFORM", "offscreen");

    const CrashRun run = runCrashingProgram(QStringLiteral(CRASH_ON_PURPOSE_E2E), QStringLiteral("main-null"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 255) << run.errorOutput.toStdString();

    // The collector moves the log to the trash as soon as it has read it.
    const QString trashed = TWFileManagerAdditions::trashDirectory() + QStringLiteral("/files/Tarnwick.crash.log");
    EXPECT_TRUE(waitForFile(trashed, 30000));
    EXPECT_TRUE(readText(trashed).contains(QStringLiteral("Signal: 11 (SIGSEGV)")));
    EXPECT_FALSE(QFileInfo::exists(TWCrashLogPaths::crashLogPath()));

    // It now waits for the user with its window open; end it.
    const QList<qint64> collectors = processesOf(collector, m_environment->root() + QStringLiteral("/home"));
    ASSERT_EQ(collectors.size(), 1);
    ASSERT_EQ(kill(pid_t(collectors.first()), SIGTERM), 0);
    for (int i = 0; i < 250 && !processesOf(collector, m_environment->root() + QStringLiteral("/home")).isEmpty(); ++i)
        QThread::msleep(20);
    EXPECT_TRUE(processesOf(collector, m_environment->root() + QStringLiteral("/home")).isEmpty());
}

} // namespace
