#pragma once

#include "core/friends/FWXMLRPC.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <optional>

class AlertPresenter;
class QNetworkReply;

// One call in flight: its HTTP exchange, its time-out and its single report. It deletes itself
// once it has reported. Faults are shown through alerts, or only logged without one.
class FWXMLRPCCall : public QObject {
    Q_OBJECT
public:
    FWXMLRPCCall(
        const QString &method, QObject *target, FWXMLRPC::Callback callback, AlertPresenter *alerts, QObject *parent);
    ~FWXMLRPCCall() override;

    void start(QNetworkAccessManager *network, const QNetworkRequest &request, const QByteArray &body,
        std::chrono::milliseconds timeout, const XmlRpcLimits &limits);
    // A failure found before anything was sent; reported from the event loop, never from
    // inside the call that started it.
    void failSoon(const QString &faultText);

private:
    enum class Event { ReplyFinished, TimedOut, EarlyFault };

    void handle(Event event);
    void resumeDeferred();
    void checkSize();
    void replyFinished();
    void timedOut();
    void fault(const QString &text);
    void report(const QVariant &result);
    QString serverName() const;

    QString m_method;
    QPointer<QObject> m_target;
    bool m_hasTarget = false;
    FWXMLRPC::Callback m_callback;
    AlertPresenter *m_alerts;
    QPointer<QNetworkReply> m_reply;
    QUrl m_url;
    QTimer m_timer;
    XmlRpcLimits m_limits;
    QString m_earlyFault;
    std::optional<Event> m_deferred;
    bool m_tooLarge = false;
    bool m_done = false;
};
