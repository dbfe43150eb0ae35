/*
 * Tests how FWCheckUpdates handles the answers of a local UpdateListServer. Each check fetches a
 * property list and compares its "Tarnwick" entry, as text, with the running version. It then
 * stays silent, shows an error alert (only when the check is forced), or offers the new version
 * and opens its "TarnwickUpdate" address once the alert is answered. The fixture builds every
 * checker from three parts: UiThread::runAndWait as the runner, an opener that records instead of
 * launching anything, and a presenter source returning a thread-recording fake. The parameterized
 * Answers cases pair a server status and body with the expected alert and open. The remaining
 * tests cover unreachable and silent servers, a missing runner, checks made from worker threads,
 * the request's query and the log description.
 */
#include "core/FWCheckUpdates.h"

#include "platform/PlistVariant.h"
#include "platform/ServiceAddress.h"
#include "platform/UiThread.h"
#include "platform/UserDefaults.h"
#include "platform/Version.h"
#include "tests/fakes/FakeAlertPresenter.h"
#include "tests/fakes/HostilePlists.h"
#include "tests/updates/UpdateListServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Tests compare titles and messages exactly, so any change of wording in FWCheckUpdates has to be
// made here as well.
const QString kTitleError = QStringLiteral("Error in Checking for Updates");
const QString kMessageError = QStringLiteral("Tarnwick was unable to communicate with the update server.");
const QString kTitleNew = QStringLiteral("A New Version is Available");
// The download address the good cases list; the opener must receive exactly this URL.
const QString kDownload = QStringLiteral("https://downloads.example.org/tarnwick/");

// The version is placed as given, e.g. "9.1" gives "A new version of Tarnwick is available
// (version 9.1). Would you like to download the new version now?".
QString newVersionMessage(const QString &version)
{
    return QStringLiteral("A new version of Tarnwick is available (version ") + version
        + QStringLiteral("). Would you like to download the new version now?");
}

// The list is the serialized dictionary, in XML unless a case asks for the binary format.
QByteArray list(const QVariantMap &entries, PlistVariant::Format format = PlistVariant::Format::Xml)
{
    return PlistVariant::toData(entries, format);
}

// An invalid QVariant leaves its key out, so a case can drop either entry while "Other" keeps the
// dictionary non-empty. A version may also be a non-text value such as qint64(3).
QByteArray list(
    const QVariant &version, const QVariant &download, PlistVariant::Format format = PlistVariant::Format::Xml)
{
    QVariantMap entries { { QStringLiteral("Other"), QStringLiteral("ignored") } };
    if (version.isValid())
        entries.insert(QStringLiteral("Tarnwick"), version);
    if (download.isValid())
        entries.insert(QStringLiteral("TarnwickUpdate"), download);
    return list(entries, format);
}

// Records on which thread each alert ran, besides what the fake records.
class ThreadRecordingPresenter : public FakeAlertPresenter {
public:
    // The thread is appended before delegating, so this list and the fake's alert list keep the
    // same order and length.
    int runModal(const AlertRequest &request) override
    {
        m_threads.append(QThread::currentThread());
        return FakeAlertPresenter::runModal(request);
    }
    QList<QThread *> threads() const { return m_threads; }

private:
    QList<QThread *> m_threads;
};

// One call of the opener. alertsBefore is the number of alerts already shown at that moment, so 1
// means the page opened after the first alert, not before it.
struct Opened {
    QUrl url;
    qsizetype alertsBefore = 0;
    QThread *thread = nullptr;
};

class CheckUpdatesTest : public testing::Test {
protected:
    // A new checker is built for each call, and every one shares the fixture's presenter, server
    // and record of opened addresses.
    FWCheckUpdates checker()
    {
        return FWCheckUpdates(
            UiThread::runAndWait,
            [this](const QUrl &url) {
                m_opened.append({ url, m_alerts.alerts().size(), QThread::currentThread() });
            },
            [this] { return &m_alerts; });
    }

    // Each checker's presenter source returns this fake, so every alert from checker() lands in
    // its list.
    ThreadRecordingPresenter m_alerts;
    UpdateListServer m_server;
    QList<Opened> m_opened;
};

struct AnswerCase {
    const char *name;
    int status;
    QByteArray body;
    bool force;
    int answer; // button chosen in the alert, if one comes
    QString title; // empty: no alert
    QString message;
    bool opens;
};

// Lets gtest print a case by its name rather than by its body bytes.
void PrintTo(const AnswerCase &c, std::ostream *out)
{
    *out << c.name;
}

class Answers : public CheckUpdatesTest, public testing::WithParamInterface<AnswerCase> { };

// Each check must make exactly one request. The new-version alert offers OK and Cancel, while the
// error alert offers only OK.
TEST_P(Answers, LeadToTheirAlertAndOpenOnlyAfterOK)
{
    const AnswerCase &c = GetParam();
    m_server.setAnswer(c.status, c.body);
    m_alerts.setNextAnswer(c.answer);
    checker().CheckVersion(QStringLiteral("Tarnwick"), m_server.url(), c.force);

    ASSERT_EQ(m_server.requests().size(), 1u);
    if (c.title.isEmpty()) {
        EXPECT_TRUE(m_alerts.alerts().isEmpty()) << m_alerts.alerts().value(0).title.toStdString();
    } else {
        ASSERT_EQ(m_alerts.alerts().size(), 1);
        const AlertRequest alert = m_alerts.alerts().first();
        EXPECT_EQ(alert.title, c.title);
        EXPECT_EQ(alert.message, c.message);
        const QStringList buttons = c.title == kTitleNew
            ? QStringList { QStringLiteral("OK"), QStringLiteral("Cancel") }
            : QStringList { QStringLiteral("OK") };
        EXPECT_EQ(alert.buttons, buttons);
    }
    // Opening is expected only when the case says so, which in these cases happens only after the
    // answer kOK to a new-version alert.
    if (c.opens) {
        ASSERT_EQ(m_opened.size(), 1);
        EXPECT_EQ(m_opened.first().url, QUrl(kDownload));
        EXPECT_EQ(m_opened.first().alertsBefore, 1) << "opened only after the alert was answered";
    } else {
        EXPECT_TRUE(m_opened.isEmpty()) << m_opened.value(0).url.toString().toStdString();
    }
}

// The version this build reports; a list naming exactly this text raises no alert.
const QString kRunning = QStringLiteral(TARNWICK_VERSION);
// Answers handed to the fake presenter: 0 picks OK and 1 picks Cancel, in the order the
// new-version alert lists its buttons; olderCancel relies on 1 opening nothing.
constexpr int kOK = 0;
constexpr int kCancel = 1;

// The name lambda makes each case's name the test name, so names must be unique identifiers. The
// long version case shows the shortening: the newline becomes a space, giving "3 %@ <b>x</b>" (13
// characters); 66 nines follow, for 79 in all, then an ellipsis, and the 134 remaining nines are
// dropped.
INSTANTIATE_TEST_SUITE_P(UpdateList, Answers,
    testing::Values(
        // The running version is never announced, forced or not, in either format.
        AnswerCase { "sameVersionForcedXml", 200, list(kRunning, kDownload), true, kOK, {}, {}, false },
        AnswerCase { "sameVersionBinary", 200, list(kRunning, kDownload, PlistVariant::Format::Binary), false, kOK, {},
            {}, false },
        // A current version needs no download address.
        AnswerCase { "sameVersionNoDownload", 200, list(kRunning, QVariant()), true, kOK, {}, {}, false },
        AnswerCase { "newerOK", 200, list(QStringLiteral("9.1"), kDownload), false, kOK, kTitleNew,
            newVersionMessage(QStringLiteral("9.1")), true },
        AnswerCase { "newerBinaryOK", 200, list(QStringLiteral("9.1"), kDownload, PlistVariant::Format::Binary), true,
            kOK, kTitleNew, newVersionMessage(QStringLiteral("9.1")), true },
        AnswerCase { "olderCancel", 200, list(QStringLiteral("0.9"), kDownload), false, kCancel, kTitleNew,
            newVersionMessage(QStringLiteral("0.9")), false },
        // Versions are compared as text: another way of writing the same number differs.
        AnswerCase { "sameNumberOtherText", 200, list(kRunning + QStringLiteral(".0"), kDownload), false, kOK,
            kTitleNew, newVersionMessage(kRunning + QStringLiteral(".0")), true },
        AnswerCase { "numberVersion", 200, list(qint64(3), kDownload, PlistVariant::Format::Binary), false, kOK,
            kTitleNew, newVersionMessage(QStringLiteral("3")), true },
        // A version text stays one short line in the alert, and is never a format.
        AnswerCase { "hostileVersionText", 200,
            list(QStringLiteral("3\n%@ <b>x</b>") + QString(200, QLatin1Char('9')), kDownload), false, kCancel,
            kTitleNew,
            newVersionMessage(QStringLiteral("3 %@ <b>x</b>") + QString(66, QLatin1Char('9')) + QChar(0x2026)), false },
        // No usable answer: an error alert when forced, silence otherwise.
        AnswerCase { "notAPlistForced", 200, "<html><body>Update server</body></html>", true, kOK, kTitleError,
            kMessageError, false },
        AnswerCase { "notAPlist", 200, "<html><body>Update server</body></html>", false, kOK, {}, {}, false },
        AnswerCase { "emptyBodyForced", 200, "", true, kOK, kTitleError, kMessageError, false },
        AnswerCase { "rootIsAnArrayForced", 200,
            PlistVariant::toData(QVariantList { QStringLiteral("9.1") }, PlistVariant::Format::Xml), true, kOK,
            kTitleError, kMessageError, false },
        AnswerCase { "serverErrorForced", 500, list(QStringLiteral("9.1"), kDownload), true, kOK, kTitleError,
            kMessageError, false },
        AnswerCase { "tooLargeForced", 200, QByteArray(FWCheckUpdates::maxListBytes + 1, ' '), true, kOK, kTitleError,
            kMessageError, false },
        AnswerCase {
            "noVersionEntryForced", 200, list(QVariant(), kDownload), true, kOK, kTitleError, kMessageError, false },
        AnswerCase { "noVersionEntry", 200, list(QVariant(), kDownload), false, kOK, {}, {}, false },
        AnswerCase { "noDownloadForced", 200, list(QStringLiteral("9.1"), QVariant()), true, kOK, kTitleError,
            kMessageError, false },
        AnswerCase { "fileDownloadForced", 200, list(QStringLiteral("9.1"), QStringLiteral("file:///etc/passwd")), true,
            kOK, kTitleError, kMessageError, false },
        AnswerCase { "scriptDownload", 200, list(QStringLiteral("9.1"), QStringLiteral("javascript:alert(1)")), false,
            kOK, {}, {}, false },
        AnswerCase { "numberDownloadForced", 200, list(QStringLiteral("9.1"), qint64(80)), true, kOK, kTitleError,
            kMessageError, false }),
    [](const testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

// The explicit size copies every byte, including the zero bytes a binary list contains, which a
// conversion through const char * would cut at the first zero.
QByteArray bytes(const std::string &list)
{
    return QByteArray(list.data(), qsizetype(list.size()));
}

// Nesting 100,000 deep would overflow libplist's recursion and is over the size cap as well; 1,000 or
// 1,500 deep fits under the cap and is refused by depth; 60 levels of shared references would expand
// into 2^60 values. Each costs a log line, and an error alert only when the check was asked for.
INSTANTIATE_TEST_SUITE_P(HostileUpdateList, Answers,
    testing::Values(AnswerCase { "nested100000Forced", 200, bytes(hostileplist::nestedBinaryArrays(100000)), true, kOK,
                        kTitleError, kMessageError, false },
        AnswerCase { "nested1500BinaryForced", 200, bytes(hostileplist::nestedBinaryArrays(1500)), true, kOK,
            kTitleError, kMessageError, false },
        AnswerCase { "nested1000Xml", 200, bytes(hostileplist::nestedXmlArrays(1000)), false, kOK, {}, {}, false },
        AnswerCase { "sharedReferencesForced", 200, bytes(hostileplist::sharedBinaryArrays(60)), true, kOK, kTitleError,
            kMessageError, false }),
    [](const testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

// Binding to port 0 and then closing leaves a local port that refuses the connection. Without
// force the failure is silent; with force it shows one error alert and still opens nothing.
TEST_F(CheckUpdatesTest, UnreachableServerAlertsOnlyWhenForced)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/updates/write.php").arg(closed.serverPort()));
    closed.close();

    checker().CheckVersion(QStringLiteral("Tarnwick"), url, false);
    EXPECT_TRUE(m_alerts.alerts().isEmpty());

    checker().CheckVersion(QStringLiteral("Tarnwick"), url, true);
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_EQ(m_alerts.alerts().first().title, kTitleError);
    EXPECT_EQ(m_alerts.alerts().first().message, kMessageError);
    EXPECT_TRUE(m_opened.isEmpty());
}

// The check runs on a worker so this thread can keep its event loop turning inside qWaitFor, which
// the runner needs to show the error alert. The 300 ms timeout must end the request well within
// the 10-second wait.
TEST_F(CheckUpdatesTest, ASilentServerIsCutOffByTheTimeOut)
{
    QTcpServer silent; // accepts connections and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/updates/write.php").arg(silent.serverPort()));
    FWCheckUpdates check = checker();
    // The timeout is set on this checker before the worker starts, so the request made by
    // CheckVersion uses it.
    check.setTimeout(300ms);
    std::atomic<bool> done { false };
    std::thread worker([&] {
        check.CheckVersion(QStringLiteral("Tarnwick"), url, true);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    worker.join();
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_EQ(m_alerts.alerts().first().title, kTitleError);
}

// The runner is what brings alerts and the opener to the application's thread; a check made without
// one shows and opens nothing rather than running them on the worker, and still comes back.
TEST_F(CheckUpdatesTest, WithoutARunnerNothingIsShownOrOpened)
{
    m_server.setAnswer(200, list(QStringLiteral("9.1"), kDownload));
    m_alerts.setNextAnswer(kOK);
    // The empty first argument is the missing runner. The opener and presenter source are the
    // fixture's, so anything shown or opened would still be recorded.
    FWCheckUpdates check(
        {},
        [this](const QUrl &url) {
            m_opened.append({ url, m_alerts.alerts().size(), QThread::currentThread() });
        },
        [this] { return &m_alerts; });
    std::atomic<bool> done { false };
    std::thread worker([&] {
        check.CheckVersion(QStringLiteral("Tarnwick"), m_server.url(), true);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
    EXPECT_TRUE(m_opened.isEmpty());
}

// One worker makes two checks in turn against the same newer list. The first alert is answered
// Cancel and the second OK, so only the second check opens the download.
TEST_F(CheckUpdatesTest, AWorkerThreadWaitsForTheAnswerGivenOnTheApplicationThread)
{
    m_server.setAnswer(200, list(QStringLiteral("9.1"), kDownload));
    // The answers are queued before the worker starts, one per alert the worker will raise.
    for (int answer : { kCancel, kOK })
        m_alerts.setNextAnswer(answer);
    std::atomic<int> finished { 0 };
    std::thread worker([&] {
        checker().CheckVersion(QStringLiteral("Tarnwick"), m_server.url(), false);
        finished = 1;
        checker().CheckVersion(QStringLiteral("Tarnwick"), m_server.url(), false);
        finished = 2;
    });
    // The worker cannot get past the alert until this thread runs its event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.load() == 2; }, 10000));
    worker.join();

    // Both alerts, and the opener below, must run on the application's thread even though the
    // checks ran on the worker.
    ASSERT_EQ(m_alerts.alerts().size(), 2);
    for (QThread *thread : m_alerts.threads())
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    ASSERT_EQ(m_opened.size(), 1) << "Cancel opens nothing, OK opens once";
    // A count of 2 ties the single open to the second alert, the one answered OK.
    EXPECT_EQ(m_opened.first().alertsBefore, 2);
    EXPECT_EQ(m_opened.first().thread, QCoreApplication::instance()->thread());
    // After both checks have returned, the checker's own count of running checks must be back to
    // zero.
    EXPECT_EQ(FWCheckUpdates::checksInFlight(), 0);
}

// A presenter source passed to the checker is called exactly once, on the application's thread,
// and its presenter gets the alert. The fixture's fake stays empty.
TEST_F(CheckUpdatesTest, AGivenPresenterSourceIsAskedOnTheApplicationThread)
{
    m_server.setAnswer(200, list(QStringLiteral("9.1"), kDownload));
    FakeAlertPresenter own;
    QList<QThread *> askedOn;
    FWCheckUpdates check(
        UiThread::runAndWait, [](const QUrl &) {},
        [&]() -> AlertPresenter * {
            askedOn.append(QThread::currentThread());
            return &own;
        });
    std::atomic<bool> done { false };
    std::thread worker([&] {
        check.CheckVersion(QStringLiteral("Tarnwick"), m_server.url(), true);
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_EQ(askedOn, QList<QThread *> { QCoreApplication::instance()->thread() });
    EXPECT_EQ(own.alerts().size(), 1);
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
}

TEST_F(CheckUpdatesTest, TheRequestCarriesTheApplicationAndAnEscapedHostAndVersion)
{
    m_server.setAnswer(200, list(kRunning, kDownload));
    // The ServerURL entry in a temporary store points ServiceAddress at the local server without
    // touching the real settings.
    QTemporaryDir settingsDir;
    UserDefaults defaults(settingsDir.filePath(QStringLiteral("tarnwick.plist")));
    defaults.setObject(QStringLiteral("ServerURL"), m_server.baseUrl());

    // Host and version texts with &, #, ?, %, spaces, a non-ASCII letter and a
    // percent-encoded-looking "%41" must reach the server unchanged after decoding. There must be
    // exactly one application parameter, so no host text can add another.
    const struct {
        QString host;
        QString version;
    } cases[] = {
        { QStringLiteral("orvyns-box.local"), kRunning },
        { QStringLiteral("evil&application=other#frag?x=1"), QStringLiteral("2.0 beta+1") },
        { QStringLiteral("h\u00f4te 100%/.."), QStringLiteral("%41") },
    };
    for (const auto &c : cases) {
        const QUrl url = ServiceAddress::url(FWCheckUpdates::requestPathAndQuery(c.host, c.version), defaults);
        checker().CheckVersion(QStringLiteral("Tarnwick"), url, true);
        const UpdateListServer::Request request = m_server.requests().back();
        EXPECT_EQ(request.host, c.host.toStdString()) << request.target;
        EXPECT_EQ(request.version, c.version.toStdString()) << request.target;
        EXPECT_EQ(request.application, "tarnwick");
        EXPECT_EQ(request.applicationCount, 1u) << request.target;
        // rfind with position 0 is a starts-with test: the path comes first and the host is the
        // first query parameter.
        EXPECT_EQ(request.target.rfind("/updates/write.php?host=", 0), 0u) << request.target;
    }
    // The server answers the running version to every request, so even these forced checks stay
    // silent.
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
}

TEST(CheckUpdatesLog, DescribesTheListInOneBoundedEscapedLine)
{
    EXPECT_EQ(FWCheckUpdates::describe(std::nullopt), QStringLiteral("(null)"));
    const QVariantMap listed { { QStringLiteral("Tarnwick"), QStringLiteral("2.1") },
        { QStringLiteral("TarnwickUpdate"), QStringLiteral("http://h/d") } };
    EXPECT_EQ(FWCheckUpdates::describe(listed),
        QStringLiteral("{ \"Tarnwick\" = \"2.1\"; \"TarnwickUpdate\" = \"http://h/d\"; }"));

    const QVariantMap hostile { { QStringLiteral("Tarnwick"), QStringLiteral("1\n2\"\x1b[31m") },
        { QStringLiteral("n"), QVariantList { qint64(3), true, QVariantMap {} } },
        { QStringLiteral("zz"), QString(100000, QLatin1Char('x')) } };
    const QString text = FWCheckUpdates::describe(hostile);
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    EXPECT_FALSE(text.contains(QChar(0x1b)));
    EXPECT_TRUE(text.contains(QStringLiteral("\"1\\n2\\\"\\u001b[31m\""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("(3, true, { })"))) << text.toStdString();
    EXPECT_LT(text.size(), 5000);
}

} // namespace
