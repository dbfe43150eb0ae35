#pragma once

#include "protocol/XmlRpcLimits.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

class AlertPresenter;
class QNetworkAccessManager;

// Calls methods of one XML-RPC endpoint without blocking. Each call reports exactly once, on the
// event loop of the thread that started it: with the decoded result, or with an invalid QVariant
// (nil) when the call failed or took longer than the time-out. A <nil/> result is reported as a
// valid null value (QVariant::fromValue(nullptr)), so an answer is never taken for a failure. A failure of any kind
// other than the time-out is also shown to the user as a "Tarnwick Error" alert with the fault text, through the
// presenter set here (without one the fault is only logged).
//
// The callback is skipped when its target object is destroyed before the call ends.
class FWXMLRPC : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const QVariant &result)>;

    static constexpr std::chrono::milliseconds defaultTimeout { std::chrono::seconds(90) };

    explicit FWXMLRPC(QObject *parent = nullptr);
    explicit FWXMLRPC(const QUrl &endpoint, QObject *parent = nullptr);
    ~FWXMLRPC() override;

    static std::unique_ptr<FWXMLRPC> fwxmlrpc();
    static std::unique_ptr<FWXMLRPC> fwxmlrpcWithEndpoint(const QUrl &endpoint);

    // An empty URL means no endpoint is set; calls then fail with a fault.
    QUrl endpoint() const { return m_endpoint; }
    void setEndpoint(const QUrl &endpoint);

    // Sends the values of parameters named by order, in that order, as positional parameters.
    // A name in order that parameters lacks, or a value XML-RPC cannot carry, makes the call a fault.
    void xmlrpcMethod(const QString &method, const QVariantMap &parameters, const QStringList &order, QObject *target,
        Callback callback);

    template <typename Target>
    void xmlrpcMethod(const QString &method, const QVariantMap &parameters, const QStringList &order, Target *target,
        void (Target::*callback)(const QVariant &))
    {
        xmlrpcMethod(method, parameters, order, static_cast<QObject *>(target),
            [target, callback](const QVariant &result) { (target->*callback)(result); });
    }

    AlertPresenter *alertPresenter() const { return m_alerts; }
    void setAlertPresenter(AlertPresenter *alerts) { m_alerts = alerts; }

    // Only tests shorten these; the service itself gets the defaults.
    std::chrono::milliseconds timeout() const { return m_timeout; }
    void setTimeout(std::chrono::milliseconds timeout);
    XmlRpcLimits responseLimits() const { return m_limits; }
    void setResponseLimits(const XmlRpcLimits &limits);

private:
    QNetworkAccessManager *networkForCurrentThread(QObject *callOwner);

    QUrl m_endpoint;
    std::chrono::milliseconds m_timeout = defaultTimeout;
    XmlRpcLimits m_limits;
    QNetworkAccessManager *m_network = nullptr;
    AlertPresenter *m_alerts = nullptr;
};
