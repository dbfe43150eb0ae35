/*
 * Sends XML-RPC calls to one endpoint with a configurable timeout and response limits.
 * xmlrpcMethod checks the endpoint, puts the named parameters in the given order, encodes the
 * request and hands it to a new FWXMLRPCCall. Problems found before sending are reported through
 * the call's failSoon, not by a return value. Calls on the client's thread share one network
 * manager that the client creates lazily and owns. Calls from other threads each get a manager
 * parented to the call.
 */
#include "core/friends/FWXMLRPC.h"

#include "core/friends/FWXMLRPCCall.h"
#include "platform/HttpFetch.h"
#include "protocol/XmlRpcEncoder.h"

#include <QNetworkAccessManager>
#include <QThread>

FWXMLRPC::FWXMLRPC(QObject *parent)
    : QObject(parent)
{
}

FWXMLRPC::FWXMLRPC(const QUrl &endpoint, QObject *parent)
    : FWXMLRPC(parent)
{
    setEndpoint(endpoint);
}

FWXMLRPC::~FWXMLRPC()
{
    setEndpoint(QUrl());
}

std::unique_ptr<FWXMLRPC> FWXMLRPC::fwxmlrpc()
{
    return std::make_unique<FWXMLRPC>();
}

std::unique_ptr<FWXMLRPC> FWXMLRPC::fwxmlrpcWithEndpoint(const QUrl &endpoint)
{
    return std::make_unique<FWXMLRPC>(endpoint);
}

void FWXMLRPC::setEndpoint(const QUrl &endpoint)
{
    if (endpoint == m_endpoint)
        return;
    m_endpoint = endpoint;
}

void FWXMLRPC::setTimeout(std::chrono::milliseconds timeout)
{
    m_timeout = timeout;
}

void FWXMLRPC::setResponseLimits(const XmlRpcLimits &limits)
{
    m_limits = limits;
}

QNetworkAccessManager *FWXMLRPC::networkForCurrentThread(QObject *callOwner)
{
    // A manager owned by the call is deleted with it. Reusing m_network from another thread would
    // cross threads.
    if (QThread::currentThread() != thread())
        return new QNetworkAccessManager(callOwner);
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

void FWXMLRPC::xmlrpcMethod(
    const QString &method, const QVariantMap &parameters, const QStringList &order, QObject *target, Callback callback)
{
    // Calls made on the client's own thread die with the client; calls from other threads run on
    // their own thread's event loop with a network manager of their own.
    const bool ownThread = QThread::currentThread() == thread();
    // Made before any check, so every outcome, including early failures, reaches the callback the
    // same way.
    auto *call = new FWXMLRPCCall(method, target, std::move(callback), m_alerts, ownThread ? this : nullptr);

    if (m_endpoint.isEmpty())
        return call->failSoon(tr("No address is set for the XML-RPC service, so \"%1\" was not sent.").arg(method));
    const QString scheme = m_endpoint.scheme();
    if (!m_endpoint.isValid() || m_endpoint.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // User name and password are removed from the address shown in the message.
        return call->failSoon(tr("The XML-RPC service address %1 is not an http or https URL.")
                                  .arg(m_endpoint.toDisplayString(QUrl::RemoveUserInfo)));
    }

    QVariantList values;
    values.reserve(order.size());
    // Only the names in order are sent, in that order. With order {"a","b"} and parameters
    // {a,b,c}, c is dropped; a name listed twice is sent twice.
    for (const QString &name : order) {
        const auto found = parameters.constFind(name);
        if (found == parameters.cend())
            return call->failSoon(tr("The parameter \"%1\" of \"%2\" is missing.").arg(name, method));
        values.append(found.value());
    }
    QByteArray body;
    QString error;
    if (!XmlRpcEncoder::encodeRequest(method, values, &body, &error))
        return call->failSoon(tr("\"%1\" could not be sent: %2.").arg(method, error));

    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml"));
    request.setHeader(QNetworkRequest::UserAgentHeader, HttpFetch::userAgent());
    // The call is passed in so that a manager made for another thread gets the call as its parent.
    call->start(networkForCurrentThread(call), request, body, m_timeout, m_limits);
}
