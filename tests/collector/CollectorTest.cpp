/*
 * Tests of the crash collector, each in a fresh TestEnvironment. A log is written into the
 * exception or crash log path, and awakeFromNib either shows it at once or starts a discovery
 * poll; the window's widgets are then found by object name and driven. Sends go to a recording
 * intake, to the in-process operator server or to a closed port. The checks cover the finished
 * signal, alerts answered by the fake presenter, the posted bytes, and whether the log stays in
 * its folder or ends in the trash: it is kept while the user decides, and trashed after delivery
 * or after an unsent close.
 */
#include "collector/TWCrashApp.h"
#include "platform/ServiceAddress.h"
#include "platform/Version.h"
#include "server/operator/OperatorRoutes.h"
#include "server/operator/SqliteOperatorStore.h"
#include "shared/TWCrashLogPaths.h"
#include "shared/TWFileManagerAdditions.h"
#include "tests/collector/LocalServer.h"
#include "tests/fakes/FakeAlertPresenter.h"
#include "tests/fakes/TestEnvironment.h"
#include "tests/server/InProcessServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

// Written under another name and renamed, as crash capture does, so the collector never reads
// half a log.
void writeLog(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    // The content goes to path.partial first and is then renamed, so a polling reader sees either
    // no file or the whole log.
    const QString partial = path + QStringLiteral(".partial");
    QFile file(partial);
    // An ASSERT in a void helper only returns from the helper; the test that called it goes on,
    // with the failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << partial.toStdString();
    file.write(content);
    file.close();
    ASSERT_TRUE(QFile::rename(partial, path));
}

QString trashedCopy(const QString &logPath)
{
    // Where a trashed log is expected: the files folder of the trash directory, under the log's
    // own file name.
    return TWFileManagerAdditions::trashDirectory() + QStringLiteral("/files/") + QFileInfo(logPath).fileName();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing file reads as empty bytes, which differs from every expected content here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The sample log; tests append register sections after it to check that only this part is shown
// and sent.
const QByteArray kLog = "Tarnwick crash report\nVersion: 2.0.0\nSignal: 11 (SIGSEGV)\n"
                        "Backtrace of the crashed thread:\nframe 0\n";

class CollectorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The environment is made before the collector, here and in each reset below.
        m_environment = std::make_unique<TestEnvironment>();
        m_collector = std::make_unique<TWCrashApp>(&m_alerts);
        // The spy exists before awakeFromNib runs, so a finished emitted inside that call is
        // counted.
        m_finished = std::make_unique<QSignalSpy>(m_collector.get(), &TWCrashApp::finished);
    }

    // A collector that has found an exception log and shows it.
    void showReport(const QByteArray &log = kLog)
    {
        writeLog(TWCrashLogPaths::exceptionLogPath(), log);
        m_collector->awakeFromNib();
        // awakeFromNib must read the log and show the window synchronously; a failed ASSERT only
        // leaves this helper.
        ASSERT_TRUE(m_collector->window() && m_collector->window()->isVisible());
    }

    template <typename T> T *field(const char *name) const
    {
        // Null when no child of the window has that object name.
        return m_collector->window()->findChild<T *>(QString::fromLatin1(name));
    }

    bool waitForFinished(int timeoutMs = 10000)
    {
        // qWaitFor keeps processing events while it polls, so timers and replies can make
        // progress.
        return QTest::qWaitFor([this] { return m_finished->count() > 0; }, timeoutMs);
    }

    std::unique_ptr<TestEnvironment> m_environment;
    FakeAlertPresenter m_alerts;
    std::unique_ptr<TWCrashApp> m_collector;
    std::unique_ptr<QSignalSpy> m_finished;
};

// The log stays in the log folder while the user decides: a collector ended before that (a log-out,
// a kill) leaves it for the next start to offer.
bool logIsKept(const QString &logPath)
{
    // A log is kept only when it is still in place and no copy exists under its trashed name.
    return QFileInfo::exists(logPath) && !QFileInfo::exists(trashedCopy(logPath));
}

TEST_F(CollectorTest, ExceptionLogIsShownAtOnceTrimmedAndKept)
{
    // The register section after the backtrace must be cut off, both in crashLog and in the view.
    const QByteArray log = kLog + "PPC Thread State:\n  srr0: 0x00000000\n";
    showReport(log);

    // Shown before the event loop ran even once, with no timer left to run.
    EXPECT_EQ(m_collector->crashLog(), QString::fromLatin1(kLog));
    EXPECT_EQ(field<QPlainTextEdit>("crashLogView")->toPlainText(), QString::fromLatin1(kLog));
    EXPECT_EQ(field<QPlainTextEdit>("crashLogView")->font().pointSize(), 11);
    EXPECT_TRUE(field<QLineEdit>("email")->text().isEmpty());
    EXPECT_FALSE(m_collector->isDiscoveryRunning());
    EXPECT_FALSE(m_collector->isDismissalRunning());

    // 300 ms of event processing without finished shows that the collector waits for the user, and
    // the file on disk still holds the untrimmed log.
    QTest::qWait(300);
    EXPECT_EQ(m_finished->count(), 0) << "waits for the user";
    EXPECT_TRUE(logIsKept(TWCrashLogPaths::exceptionLogPath()));
    EXPECT_EQ(readAll(TWCrashLogPaths::exceptionLogPath()), log);
}

TEST_F(CollectorTest, CrashLogAppearingLaterIsPickedUpByThePoll)
{
    // With no log present, the window stays hidden and the discovery poll starts.
    m_collector->awakeFromNib();
    ASSERT_FALSE(m_collector->window()->isVisible());
    EXPECT_TRUE(m_collector->isDiscoveryRunning());
    // No system crash dialog to dismiss on Linux: the dismissal ends on its first tick.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_collector->isDismissalRunning(); }, 2000));

    QElapsedTimer sinceWritten;
    // The log appears 3 s into the wait, and sinceWritten starts at that moment, so its elapsed
    // time measures how long the poll took to show the log.
    QTimer::singleShot(3000, [&sinceWritten] {
        writeLog(TWCrashLogPaths::crashLogPath(), kLog);
        sinceWritten.start();
    });
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_collector->window()->isVisible(); }, 15000));
    // One poll interval is 0.2 s; the bound leaves room for a loaded machine and the sanitizers.
    EXPECT_LT(sinceWritten.elapsed(), 1500);
    EXPECT_FALSE(m_collector->isDiscoveryRunning());
    EXPECT_EQ(m_collector->crashLog(), QString::fromLatin1(kLog));
    EXPECT_TRUE(logIsKept(TWCrashLogPaths::crashLogPath()));
    EXPECT_EQ(m_finished->count(), 0);
}

TEST_F(CollectorTest, EndsByItselfWhenNoCrashLogAppears)
{
    // A small discovery budget lets the collector give up well inside the 5 s wait.
    m_collector->setDiscoveryBudget(3);
    m_collector->awakeFromNib();
    ASSERT_TRUE(waitForFinished(5000));
    EXPECT_FALSE(m_collector->window()->isVisible());
    EXPECT_FALSE(m_collector->isDiscoveryRunning());
}

// An exception log that can't be shown: nothing else will come, so the collector ends, and the
// file stays where it is.
TEST_F(CollectorTest, EndsByItselfWhenTheExceptionLogCannotBeShown)
{
    // Three exception logs that exist but cannot be shown: an empty file, a directory, and a FIFO,
    // which a blocking read-only open would wait on.
    const std::function<void(const QString &)> unshowableLogs[] = {
        [](const QString &path) { writeLog(path, QByteArray()); },
        [](const QString &path) { QDir().mkpath(path); },
        [](const QString &path) {
            QDir().mkpath(QFileInfo(path).path());
            // 0600 gives the owner read and write access; a non-zero result means the FIFO was not
            // created.
            ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        },
    };
    for (const auto &make : unshowableLogs) {
        // Each case in a fresh home of its own.
        m_environment = std::make_unique<TestEnvironment>();
        m_collector = std::make_unique<TWCrashApp>(&m_alerts);
        QSignalSpy finished(m_collector.get(), &TWCrashApp::finished);
        const QString path = TWCrashLogPaths::exceptionLogPath();
        make(path);
        m_collector->awakeFromNib();
        // finished must already have fired when awakeFromNib returns, with no event loop run.
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(m_collector->isDiscoveryRunning());
        EXPECT_FALSE(m_collector->window()->isVisible());
        EXPECT_TRUE(QFileInfo::exists(path));
        // No files folder in the trash at all means nothing was trashed.
        EXPECT_FALSE(QFileInfo::exists(TWFileManagerAdditions::trashDirectory() + QStringLiteral("/files")));
    }
}

TEST_F(CollectorTest, PostsTheFormWithItsHeaderAndContentType)
{
    // As the collector's main names it.
    const QString ownName = QCoreApplication::applicationName();
    // The expected User-Agent below is this name with hyphens for spaces, then a slash and the
    // version.
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick Crash Collector"));
    RecordingIntake intake;
    m_collector->setReportUrl(intake.url());
    showReport();
    field<QPlainTextEdit>("details")->setPlainText(QStringLiteral("Clicked Refresh twice\nthen it quit."));

    // Clicking the real button takes the same path as a user.
    field<QPushButton>("sendButton")->click();
    ASSERT_TRUE(waitForFinished());
    EXPECT_FALSE(m_collector->window()->isVisible()) << "the window closes once the report is delivered";
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
    // After delivery the log has left its place, and its unchanged content is in the trash.
    EXPECT_FALSE(QFileInfo::exists(TWCrashLogPaths::exceptionLogPath()));
    EXPECT_EQ(readAll(trashedCopy(TWCrashLogPaths::exceptionLogPath())), kLog) << "delivered, then trashed";

    const QList<RecordingIntake::Post> posts = intake.posts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].header("X-Tarnwick-Crash-Log"), "Tarnwick");
    EXPECT_EQ(posts[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(posts[0].header("User-Agent"), "Tarnwick-Crash-Collector/" TARNWICK_VERSION);
    QCoreApplication::setApplicationName(ownName);
    // An empty e-mail field is the key and the equals sign with nothing after it.
    const QByteArray expected = "email=&desc=Clicked+Refresh+twice%0athen+it+quit%2e"
                                "&log=Tarnwick+crash+report%0aVersion%3a+2%2e0%2e0%0aSignal%3a+11+%28SIGSEGV%29%0a"
                                "Backtrace+of+the+crashed+thread%3a%0aframe+0%0a"
                                "&application=tarnwick&version="
        + QByteArray(TARNWICK_VERSION).replace(".", "%2e");
    // Spaces become plus signs, and punctuation such as dots, colons, parentheses and newlines
    // becomes lowercase hex escapes. The fields come in the order email, desc, log, application,
    // version, so "2.0.0" is posted as 2%2e0%2e0.
    EXPECT_EQ(posts[0].body, expected);
}

TEST_F(CollectorTest, ReferenceIntakeKeepsTheReport)
{
    // The operator store file goes under this test's environment root.
    QDir().mkpath(m_environment->root() + QStringLiteral("/server-data"));
    const auto store = std::make_shared<SqliteOperatorStore>(
        m_environment->root() + QStringLiteral("/server-data/") + SqliteOperatorStore::fileName());
    // The in-process server registers only the crash routes, backed by this store, which the test
    // then reads directly.
    InProcessServer server([&store](HttpRouter &router) { registerCrashRoutes(router, store); });
    ASSERT_TRUE(server.isRunning());
    m_collector->setReportUrl(server.url(QStringLiteral("/crash/post.php")));
    showReport(kLog + "PPC Thread State:\nregisters\n");
    field<QLineEdit>("email")->setText(QStringLiteral("player@example.org"));
    // Non-ASCII text, an ampersand, quotes, an equals sign and a percent sign must survive
    // encoding and decoding unchanged.
    field<QPlainTextEdit>("details")->setPlainText(QStringLiteral("Zoë & \"friends\" = 100%"));

    m_collector->send(nullptr);
    ASSERT_TRUE(waitForFinished());
    EXPECT_TRUE(m_alerts.alerts().isEmpty());

    const auto reports = store->crashReports();
    ASSERT_EQ(reports.size(), 1);
    const QJsonObject report = QJsonDocument::fromJson(reports.first().json.toUtf8()).object();
    EXPECT_EQ(report.value(QStringLiteral("email")).toString(), QStringLiteral("player@example.org"));
    EXPECT_EQ(report.value(QStringLiteral("desc")).toString(), QStringLiteral("Zoë & \"friends\" = 100%"));
    EXPECT_EQ(report.value(QStringLiteral("log")).toString(), QString::fromLatin1(kLog))
        << "sent only up to the marker";
    EXPECT_EQ(report.value(QStringLiteral("application")).toString(), QStringLiteral("tarnwick"));
    EXPECT_EQ(report.value(QStringLiteral("version")).toString(), QStringLiteral(TARNWICK_VERSION));
}

// One table row: a test name, the HTTP status and body the intake answers with, and whether the
// alert that follows must carry a message.
struct FailedSend {
    const char *name;
    int status;
    const char *body;
    bool messageExpected;
};

// gtest prints only the row's name in failure output.
void PrintTo(const FailedSend &failed, std::ostream *out)
{
    *out << failed.name;
}

class FailedSends : public CollectorTest, public testing::WithParamInterface<FailedSend> { };

// A server error, even with an error page, and an empty answer are not deliveries: the user is asked.
TEST_P(FailedSends, TryAgainSendsTheSameFormAgain)
{
    RecordingIntake intake;
    intake.queueReply(GetParam().status, GetParam().body);
    m_collector->setReportUrl(intake.url());
    showReport();
    field<QLineEdit>("email")->setText(QStringLiteral("me@example.org"));

    // Answer 0 picks Try Again, the first button of the alert; the second send then succeeds, and
    // only one alert is expected.
    m_alerts.setNextAnswer(0);
    m_collector->send(nullptr);
    ASSERT_TRUE(waitForFinished());

    const QList<AlertRequest> alerts = m_alerts.alerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Unable to send crash report"));
    EXPECT_EQ(alerts[0].buttons, (QStringList { QStringLiteral("Try Again"), QStringLiteral("Quit") }));
    EXPECT_EQ(!alerts[0].message.isEmpty(), GetParam().messageExpected) << alerts[0].message.toStdString();
    const QList<RecordingIntake::Post> posts = intake.posts();
    ASSERT_EQ(posts.size(), 2);
    // The retry resends the same form byte for byte; the at sign and dot of the e-mail are
    // percent-escaped.
    EXPECT_EQ(posts[1].body, posts[0].body);
    EXPECT_TRUE(posts[0].body.startsWith("email=me%40example%2eorg&"));
}

TEST_P(FailedSends, QuitEndsWithoutSendingAgain)
{
    RecordingIntake intake;
    intake.queueReply(GetParam().status, GetParam().body);
    m_collector->setReportUrl(intake.url());
    showReport();

    // Answer 1 picks Quit.
    m_alerts.setNextAnswer(1);
    m_collector->send(nullptr);
    ASSERT_TRUE(waitForFinished());
    EXPECT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_EQ(intake.postCount(), 1);
    EXPECT_FALSE(m_collector->window()->isVisible());
    // The user wanted it sent: it is offered again at the next start.
    EXPECT_TRUE(logIsKept(TWCrashLogPaths::exceptionLogPath()));
}

// A 500 and a 404, each with a page and each expected to give a message, and an empty 200,
// expected to give none.
INSTANTIATE_TEST_SUITE_P(Table, FailedSends,
    testing::Values(FailedSend { "ServerError", 500, "<html>Internal error</html>", true },
        FailedSend { "NotFound", 404, "no such page", true }, FailedSend { "EmptyAnswer", 200, "", false }),
    [](const testing::TestParamInfo<FailedSend> &info) { return std::string(info.param.name); });

TEST_F(CollectorTest, UnreachableServerOffersTryAgain)
{
    // A port that was free a moment ago: nothing listens there any more.
    QUrl url;
    {
        // The server is destroyed at the end of this block, so its URL points at a port where
        // nothing listens.
        LocalServer closed([](httplib::Server &) {});
        url = closed.url(QStringLiteral("/crash/post.php"));
    }
    m_collector->setReportUrl(url);
    showReport();
    // Quit ends the collector after the one failed attempt.
    m_alerts.setNextAnswer(1);
    m_collector->send(nullptr);
    ASSERT_TRUE(waitForFinished());
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_FALSE(m_alerts.alerts()[0].message.isEmpty());
}

TEST_F(CollectorTest, SendingKeepsTheWindowAliveButLocked)
{
    RecordingIntake intake;
    // Replies are held, so the request stays outstanding and the sending state can be inspected.
    intake.holdReplies();
    m_collector->setReportUrl(intake.url());
    showReport();

    m_collector->send(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&intake] { return intake.postCount() == 1; }, 10000));
    EXPECT_TRUE(m_collector->isSending());
    EXPECT_TRUE(field<QLineEdit>("email")->isReadOnly());
    EXPECT_TRUE(field<QPlainTextEdit>("details")->isReadOnly());
    EXPECT_FALSE(field<QPushButton>("sendButton")->isEnabled());
    // A progress bar maximum of 0 is Qt's indeterminate busy mode.
    EXPECT_EQ(field<QProgressBar>("progress")->maximum(), 0) << "the busy indicator moves";

    // The event loop keeps running while the request is out.
    int ticks = 0;
    // A 20 ms timer over 300 ms would tick about 15 times; at least 3 ticks show the request does
    // not block the event loop.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&ticks] { ++ticks; });
    ticker.start(20);
    QTest::qWait(300);
    EXPECT_GE(ticks, 3);

    // A direct send and a button click while the request is out must both be ignored.
    m_collector->send(nullptr);
    field<QPushButton>("sendButton")->click();
    intake.releaseReplies();
    ASSERT_TRUE(waitForFinished());
    // The extra 200 ms gives a duplicate post time to reach the intake before counting.
    QTest::qWait(200);
    EXPECT_EQ(intake.postCount(), 1) << "sent once only";
}

TEST_F(CollectorTest, ClosingTheWindowWhileSendingEndsWithoutAlert)
{
    RecordingIntake intake;
    intake.holdReplies();
    m_collector->setReportUrl(intake.url());
    showReport();

    m_collector->send(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&intake] { return intake.postCount() == 1; }, 10000));
    // Closing ends the sending state and emits finished at once; the reply released afterwards
    // must cause no alert and no second finished.
    m_collector->window()->close();
    EXPECT_EQ(m_finished->count(), 1);
    EXPECT_FALSE(m_collector->isSending());
    intake.releaseReplies();
    QTest::qWait(200);
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
    EXPECT_EQ(m_finished->count(), 1);
}

// Closing the window unsent is the user's choice not to send: the log goes to the trash, unless a
// newer crash has put another log in its place since it was read.
TEST_F(CollectorTest, ClosingTheWindowUnsentTrashesTheLogItShowed)
{
    showReport();
    m_collector->window()->close();
    EXPECT_EQ(m_finished->count(), 1);
    EXPECT_FALSE(QFileInfo::exists(TWCrashLogPaths::exceptionLogPath()));
    EXPECT_EQ(readAll(trashedCopy(TWCrashLogPaths::exceptionLogPath())), kLog);

    m_environment = std::make_unique<TestEnvironment>();
    m_collector = std::make_unique<TWCrashApp>(&m_alerts);
    showReport();
    // A newer crash renames its report into place over the one shown.
    const QString newer = m_environment->root() + QStringLiteral("/newer.log");
    // The newer log is made under the root and moved over the shown one with rename, so it
    // replaces the shown file in one step, as a new crash would.
    writeLog(newer, "a newer report");
    ASSERT_EQ(::rename(QFile::encodeName(newer).constData(),
                  QFile::encodeName(TWCrashLogPaths::exceptionLogPath()).constData()),
        0);
    // The collector must notice that the file at the path is no longer the one it read, and leave
    // it in place.
    m_collector->window()->close();
    EXPECT_TRUE(logIsKept(TWCrashLogPaths::exceptionLogPath()));
    EXPECT_EQ(readAll(TWCrashLogPaths::exceptionLogPath()), "a newer report");
}

TEST_F(CollectorTest, ReportsGoToTheServiceAddress)
{
    const QUrl url = m_collector->reportUrl();
    EXPECT_EQ(url.path(), QStringLiteral("/crash/post.php"));
    // Everything but the path must match the service's base address; the path itself is
    // /crash/post.php.
    EXPECT_EQ(url.adjusted(QUrl::RemovePath), QUrl(ServiceAddress::baseUrl()).adjusted(QUrl::RemovePath));
}

} // namespace
