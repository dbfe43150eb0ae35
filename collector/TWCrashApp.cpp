#include "collector/TWCrashApp.h"

#include "platform/AlertPresenter.h"
#include "platform/HttpFetch.h"
#include "platform/ServiceAddress.h"
#include "platform/Version.h"
#include "shared/TWCrashLogPaths.h"
#include "shared/TWFileManagerAdditions.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUiLoader>
#include <QWidget>

Q_LOGGING_CATEGORY(lcCollector, "tarnwick.collector")

// The report window lives in the static collector library, whose resources are not registered
// unless something asks for them.
static void initCollectorResources()
{
    Q_INIT_RESOURCE(crash);
}

namespace {

constexpr int kSlayerIntervalMs = 100;
constexpr int kDiscoveryIntervalMs = 200;
constexpr int kTransferTimeoutMs = 120 * 1000;

} // namespace

TWCrashApp::TWCrashApp(AlertPresenter *alerts, QObject *parent)
    : QObject(parent)
    , m_alerts(alerts)
    , m_reportUrl(ServiceAddress::url(QStringLiteral("/crash/post.php")))
    , m_network(new QNetworkAccessManager(this))
{
    initCollectorResources();
}

TWCrashApp::~TWCrashApp()
{
    if (m_reply)
        m_reply->disconnect(this);
    delete m_myWindow;
}

bool TWCrashApp::loadWindow()
{
    QFile file(QStringLiteral(":/crash/crashreport.ui"));
    QUiLoader loader;
    QWidget *window = file.open(QIODevice::ReadOnly) ? loader.load(&file) : nullptr;
    if (!window) {
        qCWarning(lcCollector).noquote() << "cannot load the report window:" << loader.errorString();
        if (m_alerts)
            m_alerts->beep();
        return false;
    }
    m_myWindow = window;
    m_email = window->findChild<QLineEdit *>(QStringLiteral("email"));
    m_progress = window->findChild<QProgressBar *>(QStringLiteral("progress"));
    m_crashLogView = window->findChild<QPlainTextEdit *>(QStringLiteral("crashLogView"));
    m_details = window->findChild<QPlainTextEdit *>(QStringLiteral("details"));
    m_sendButton = window->findChild<QPushButton *>(QStringLiteral("sendButton"));
    if (!m_email || !m_progress || !m_crashLogView || !m_details || !m_sendButton) {
        qCWarning(lcCollector) << "the report window lacks one of its fields";
        return false;
    }
    connect(m_sendButton, &QPushButton::clicked, this, [this] { send(m_sendButton); });
    window->installEventFilter(this);
    return true;
}

QTimer *TWCrashApp::scheduleTimer(const QString &name, int intervalMs, void (TWCrashApp::*action)(QTimer *))
{
    auto *timer = new QTimer(this);
    timer->setObjectName(name);
    timer->setInterval(intervalMs);
    connect(timer, &QTimer::timeout, this, [this, timer, action] { (this->*action)(timer); });
    timer->start();
    return timer;
}

void TWCrashApp::awakeFromNib()
{
    if (!loadWindow()) {
        finish();
        return;
    }

    const QString exceptionLog = TWCrashLogPaths::exceptionLogPath();
    if (QFileInfo::exists(exceptionLog)) {
        // An exception log that can't be shown leaves nothing to wait for: no crash log follows it.
        if (!reportCrashForLogAtPath(exceptionLog)) {
            qCWarning(lcCollector).noquote() << "the exception log is empty or unreadable:" << exceptionLog;
            finish();
            return;
        }
    } else {
        m_slayerTimer = scheduleTimer(QStringLiteral("slayer"), kSlayerIntervalMs, &TWCrashApp::appleCrashReportSlayer);
        m_discoveryTimer
            = scheduleTimer(QStringLiteral("discovery"), kDiscoveryIntervalMs, &TWCrashApp::delayedCrashLogDiscovery);
    }

    // There is no address book with an own card on Linux to take the address from.
    m_email->clear();
}

void TWCrashApp::appleCrashReportSlayer(QTimer *timer)
{
    if (m_slayerBudget <= 0) {
        timer->stop();
        return;
    }
    --m_slayerBudget;
    // Linux shows no system crash dialog, so there is never anything to dismiss: the dismissal
    // answers "nothing done", which ends it.
    timer->stop();
}

void TWCrashApp::delayedCrashLogDiscovery(QTimer *timer)
{
    if (m_discoveryBudget <= 0) {
        timer->stop();
        finish();
        return;
    }
    --m_discoveryBudget;
    if (reportCrashForLogAtPath(TWCrashLogPaths::crashLogPath())) {
        timer->stop();
        return;
    }
    if (m_discoveryBudget <= 0) {
        timer->stop();
        qCInfo(lcCollector) << "no crash log appeared; nothing to report";
        finish();
    }
}

bool TWCrashApp::isSending() const
{
    return m_reply != nullptr;
}

bool TWCrashApp::isDismissalRunning() const
{
    return m_slayerTimer && m_slayerTimer->isActive();
}

bool TWCrashApp::isDiscoveryRunning() const
{
    return m_discoveryTimer && m_discoveryTimer->isActive();
}

bool TWCrashApp::reportCrashForLogAtPath(const QString &path)
{
    // Nothing can be shown without the window.
    if (!m_myWindow || !m_crashLogView)
        return false;
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // Anything but a regular file (a folder, a pipe that would block the read) is not a log.
    if (!info.isFile()) {
        qCWarning(lcCollector).noquote() << "not a log file:" << path;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcCollector).noquote() << "cannot read" << path << file.errorString();
        return false;
    }
    QByteArray bytes = file.read(maximumLogBytes + 1);
    const bool cut = bytes.size() > maximumLogBytes;
    const LoadedLog loaded = LoadedLog::of(path, file.handle());
    file.close();
    if (bytes.isEmpty())
        return false;
    if (cut)
        bytes.truncate(maximumLogBytes);

    m_crashLog = QString::fromUtf8(bytes);
    if (cut)
        m_crashLog += QStringLiteral("\n[log cut after %1 bytes]\n").arg(maximumLogBytes);
    // The log stays in the log folder until the report is delivered or the user declines to send
    // it: a collector that ends before either (a log-out, a kill) leaves it for the next start to
    // offer.
    m_logFile = loaded;
    m_crashLog = CrashReportForm::trimmedLog(m_crashLog);

    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(11);
    m_crashLogView->setFont(font);
    m_crashLogView->setPlainText(m_crashLog);

    m_myWindow->show();
    m_myWindow->raise();
    m_myWindow->activateWindow();
    return true;
}

void TWCrashApp::send(QObject *)
{
    if (m_finished || isSending() || m_crashLog.isNull())
        return;
    const CrashReportFields report {
        { QStringLiteral("email"), m_email->text() },
        { QStringLiteral("desc"), m_details->toPlainText() },
        { QStringLiteral("log"), m_crashLog },
        { QStringLiteral("application"), QStringLiteral("tarnwick") },
        // The collector ships with Tarnwick, so its own version is the crashed application's.
        { QStringLiteral("version"), QStringLiteral(TARNWICK_VERSION) },
    };
    sendReport(report);
}

void TWCrashApp::sendReport(const CrashReportFields &report)
{
    if (m_finished || isSending())
        return;
    m_form = CrashReportForm::formText(report);
    post();
}

void TWCrashApp::post()
{
    QNetworkRequest request(m_reportUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader(QByteArrayLiteral("X-Tarnwick-Crash-Log"), QByteArrayLiteral("Tarnwick"));
    request.setHeader(QNetworkRequest::UserAgentHeader, HttpFetch::userAgent());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(kTransferTimeoutMs);

    setSending(true);
    QNetworkReply *reply = m_network->post(request, m_form);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
}

void TWCrashApp::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_reply || m_finished)
        return;
    m_reply = nullptr;

    const QByteArray body = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A server error page is not a delivered report, and neither is an empty answer.
    const bool delivered = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 && !body.isEmpty();
    if (delivered) {
        qCInfo(lcCollector) << "crash report delivered, status" << status;
        setSending(false);
        trashLoadedLog();
        finish();
        return;
    }

    QString message;
    if (reply->error() != QNetworkReply::NoError)
        message = reply->errorString();
    else if (status < 200 || status >= 300)
        message = tr("The server answered with status %1.").arg(status);
    qCWarning(lcCollector).noquote() << "crash report not delivered, status" << status << message;

    const int answer = m_alerts
        ? m_alerts->runModal({ tr("Unable to send crash report"), message, { tr("Try Again"), tr("Quit") } })
        : 1;
    if (m_finished)
        return;
    if (answer == 0) {
        post();
        return;
    }
    // The user wanted the report sent: it is offered again at the next start.
    qCInfo(lcCollector).noquote() << "the undelivered crash report is kept for the next start:" << m_logFile.path;
    setSending(false);
    finish();
}

void TWCrashApp::trashLoadedLog()
{
    if (m_logFile.path.isEmpty())
        return;
    // A crash since the log was read may have put a new, unread log in its place.
    if (m_logFile.isStillAtItsPath())
        TWFileManagerAdditions::trashFileAtPath(m_logFile.path);
    m_logFile = {};
}

void TWCrashApp::setSending(bool sending)
{
    m_email->setReadOnly(sending);
    m_details->setReadOnly(sending);
    m_sendButton->setEnabled(!sending);
    // An empty range makes the bar a moving busy indicator.
    m_progress->setRange(0, sending ? 0 : 1);
    m_progress->setValue(0);
}

bool TWCrashApp::windowShouldClose(QWidget *)
{
    return true;
}

bool TWCrashApp::applicationShouldTerminateAfterLastWindowClosed(QObject *)
{
    return true;
}

bool TWCrashApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_myWindow && event->type() == QEvent::Close) {
        if (!windowShouldClose(m_myWindow)) {
            event->ignore();
            return true;
        }
        // Closed by hand, unsent: the user chose not to send the report.
        if (!m_finished)
            trashLoadedLog();
        finish();
    }
    return QObject::eventFilter(watched, event);
}

void TWCrashApp::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_slayerTimer)
        m_slayerTimer->stop();
    if (m_discoveryTimer)
        m_discoveryTimer->stop();
    // Closing the window by hand while a report is on its way ends the collector without sending.
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_myWindow && m_myWindow->isVisible())
        m_myWindow->close();
    emit finished();
}
