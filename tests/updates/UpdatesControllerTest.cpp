#include "app/TWController.h"

#include "core/FWCheckUpdates.h"
#include "platform/PlistVariant.h"
#include "platform/UserDefaults.h"
#include "tests/fakes/FakeAlertPresenter.h"
#include "tests/server/ServerProcess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

const QString kTitleNew = QStringLiteral("A New Version is Available");
const QString kDownload = QStringLiteral("https://downloads.example.org/tarnwick-3.0.0.tar.gz");

// The reference server with an update list in its data folder, and the settings that point the
// application at it. Whatever the test does, no update check is left running when it ends.
class UpdatesControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        const QVariantMap entries { { QStringLiteral("Tarnwick"), QStringLiteral("3.0.0") },
            { QStringLiteral("TarnwickUpdate"), kDownload } };
        QFile list(m_data.filePath(QStringLiteral("updates.plist")));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(PlistVariant::toData(entries, PlistVariant::Format::Binary));
        list.close();
        ASSERT_TRUE(m_server.start({ QStringLiteral("--data"), m_data.path() })) << m_server.log().toStdString();
        settings().setObject(QStringLiteral("ServerURL"), QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()));
        settings().setObject(QStringLiteral("Region"), qint64(0));
        m_controller.updateChecks().openDownloadPage = [this](const QUrl &url) {
            m_opened.append({ url, m_alerts.alerts().size() });
        };
        m_controller.setAlertPresenter(&m_alerts);
    }

    void TearDown() override
    {
        EXPECT_TRUE(QTest::qWaitFor([] { return FWCheckUpdates::checksInFlight() == 0; }, 20000));
        QTest::qWait(50); // the worker returns from its last step only just after it
    }

    static UserDefaults &settings() { return UserDefaults::standard(); }

    qsizetype updateRequests() const { return m_server.log().count(QStringLiteral("update check: host")); }

    struct Opened {
        QUrl url;
        qsizetype alertsBefore = 0;
    };

    FakeAlertPresenter m_alerts;
    QTemporaryDir m_data;
    ServerProcess m_server;
    TWController m_controller;
    QList<Opened> m_opened;
};

TEST_F(UpdatesControllerTest, OffersTheListedVersionTwoSecondsAfterStartAndOpensItAfterOK)
{
    settings().setObject(QStringLiteral("Update"), qint64(1));
    m_alerts.setNextAnswer(0);
    QElapsedTimer clock;
    clock.start();
    m_controller.awakeFromNib();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_alerts.alerts().isEmpty(); }, 15000));
    EXPECT_GE(clock.elapsed(), 1900);
    const AlertRequest alert = m_alerts.alerts().first();
    EXPECT_EQ(alert.title, kTitleNew);
    EXPECT_EQ(alert.message,
        QStringLiteral("A new version of Tarnwick is available (version 3.0.0). Would you like to download the new "
                       "version now?"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_opened.isEmpty(); }, 5000));
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened.first().url, QUrl(kDownload));
    EXPECT_EQ(m_opened.first().alertsBefore, 1);

    // The query reported this machine and version to the server, and only once.
    const QString log = m_server.log();
    EXPECT_EQ(updateRequests(), 1);
    EXPECT_TRUE(log.contains(
        QStringLiteral("version ") + FWCheckUpdates::runningVersion() + QStringLiteral(" application tarnwick")))
        << log.toStdString();
}

// Only an "Update" of exactly 1 checks at start; 0 is the switch turned off, 2 a value another
// version or a hand edit left behind.
class UpdateSwitchNotOn : public UpdatesControllerTest, public testing::WithParamInterface<qint64> { };

TEST_P(UpdateSwitchNotOn, NothingAsksAtStartButTheActionIsForced)
{
    settings().setObject(QStringLiteral("Update"), GetParam());
    m_controller.awakeFromNib();
    QTest::qWait(3000);
    EXPECT_EQ(updateRequests(), 0);
    EXPECT_TRUE(m_alerts.alerts().isEmpty());

    m_alerts.setNextAnswer(1); // Cancel
    QObject button;
    m_controller.updateChecks().checkUpdates(&button);
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_EQ(m_alerts.alerts().first().title, kTitleNew);
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_EQ(updateRequests(), 1);
}

INSTANTIATE_TEST_SUITE_P(StoredValues, UpdateSwitchNotOn, testing::Values(qint64(0), qint64(2)),
    [](const testing::TestParamInfo<qint64> &info) { return info.param == 0 ? "off" : "two"; });

TEST_F(UpdatesControllerTest, AFailedCheckAlertsOnlyWhenSentBySomething)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    settings().setObject(QStringLiteral("ServerURL"), QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();

    m_controller.updateChecks().checkUpdates();
    EXPECT_TRUE(m_alerts.alerts().isEmpty());

    QObject button;
    m_controller.updateChecks().checkUpdates(&button);
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_EQ(m_alerts.alerts().first().title, QStringLiteral("Error in Checking for Updates"));
    EXPECT_EQ(m_alerts.alerts().first().message,
        QStringLiteral("Tarnwick was unable to communicate with the update server."));
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(UpdatesControllerTest, TheAutomaticCheckRunsOnAWorkerAndShowsItsAlertOnTheUiThread)
{
    // A presenter that only answers once the UI thread runs it proves the worker waited for it.
    class UiThreadPresenter : public FakeAlertPresenter {
    public:
        int runModal(const AlertRequest &request) override
        {
            onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            return FakeAlertPresenter::runModal(request);
        }
        bool onUiThread = false;
    } presenter;
    presenter.setNextAnswer(0);
    m_controller.setAlertPresenter(&presenter);

    m_controller.updateChecks().checkInBackground();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_opened.isEmpty(); }, 15000));
    EXPECT_TRUE(presenter.onUiThread);
    EXPECT_EQ(presenter.alerts().size(), 1);
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
}

// The application quits while the automatic check waits for the UI thread to show its alert: the
// controller's end releases and joins the check instead of leaving it to run on without it.
TEST_F(UpdatesControllerTest, ControllerEndReleasesACheckWaitingForItsAlert)
{
    auto controller = std::make_unique<TWController>();
    controller->setAlertPresenter(&m_alerts);
    controller->updateChecks().checkInBackground();
    // No events run here, so the alert stays unshown while the check waits for it.
    QElapsedTimer fetched;
    fetched.start();
    while (updateRequests() == 0 && fetched.elapsed() < 15000)
        QThread::msleep(20);
    ASSERT_EQ(updateRequests(), 1);
    QThread::msleep(300);

    QElapsedTimer ending;
    ending.start();
    controller.reset();
    EXPECT_LT(ending.elapsed(), 2000);
    EXPECT_EQ(FWCheckUpdates::checksInFlight(), 0);
    QTest::qWait(200);
    EXPECT_TRUE(m_alerts.alerts().isEmpty()) << "an abandoned alert is never shown";
}

} // namespace
