#pragma once

#include "collector/CrashReportForm.h"
#include "collector/LoadedLog.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class AlertPresenter;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

// The crash collector's one controller: finds the log Tarnwick left, shows it in the report window
// and posts it with the user's e-mail address and description.
class TWCrashApp : public QObject {
    Q_OBJECT

public:
    // alerts: where "Unable to send crash report" is asked; without one the report is given up.
    explicit TWCrashApp(AlertPresenter *alerts = nullptr, QObject *parent = nullptr);
    ~TWCrashApp() override;

    // Loads the report window, then takes the exception log at once or starts waiting for the
    // crash log. Emits finished() when there is nothing to show.
    void awakeFromNib();

    void appleCrashReportSlayer(QTimer *timer);
    void delayedCrashLogDiscovery(QTimer *timer);
    // Loads, trims and shows one log; true when a log is shown. The file stays in the log folder until
    // the report is delivered or the user declines to send it.
    bool reportCrashForLogAtPath(const QString &path);

    void send(QObject *sender);
    // Posts the report without blocking; a failure offers "Try Again" and "Quit". The window
    // closes when the report is delivered or the user quits.
    void sendReport(const CrashReportFields &report);

    bool windowShouldClose(QWidget *window);
    bool applicationShouldTerminateAfterLastWindowClosed(QObject *application);

    // Number of discovery ticks before the collector gives up (100, about 20 seconds).
    void setDiscoveryBudget(int ticks) { m_discoveryBudget = ticks; }
    // Where reports go; "/crash/post.php" of the Tarnwick web service (ServiceAddress) unless set.
    void setReportUrl(const QUrl &url) { m_reportUrl = url; }
    QUrl reportUrl() const { return m_reportUrl; }

    QWidget *window() const { return m_myWindow; }
    QString crashLog() const { return m_crashLog; }
    bool isSending() const;
    bool isFinished() const { return m_finished; }
    bool isDismissalRunning() const;
    bool isDiscoveryRunning() const;

    // Logs longer than this are cut (and say so): the report goes whole into one request.
    static constexpr qint64 maximumLogBytes = 2 * 1024 * 1024;

signals:
    // Nothing more to do: the report was sent, the user quit or closed the window, or no log was
    // found. The application ends on it.
    void finished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool loadWindow();
    QTimer *scheduleTimer(const QString &name, int intervalMs, void (TWCrashApp::*action)(QTimer *));
    void post();
    void replyFinished(QNetworkReply *reply);
    void setSending(bool sending);
    void finish();
    void trashLoadedLog();

    AlertPresenter *m_alerts = nullptr;
    QWidget *m_myWindow = nullptr;
    QLineEdit *m_email = nullptr;
    QProgressBar *m_progress = nullptr;
    QPlainTextEdit *m_crashLogView = nullptr;
    QPlainTextEdit *m_details = nullptr;
    QPushButton *m_sendButton = nullptr;
    QString m_crashLog;
    LoadedLog m_logFile; // the file m_crashLog was read from, until it is trashed

    int m_slayerBudget = 100;
    int m_discoveryBudget = 100;
    QPointer<QTimer> m_slayerTimer;
    QPointer<QTimer> m_discoveryTimer;
    QUrl m_reportUrl;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_form;
    bool m_finished = false;
};
