/*
 * Runs one XML-RPC call from its start to its single report. start posts the body and arms a
 * single-shot timer; the reply's finished signal, the timer and failSoon all feed handle. While
 * any fault alert of this thread is open, handle holds the event back; otherwise it dispatches to
 * replyFinished, timedOut or fault. Those set m_done so that later events are ignored, and each
 * ends in report, which schedules deletion and runs the callback. The thread-local counter and
 * list below are shared by all calls of a thread and park deferred calls until the last alert
 * closes.
 */
#include "core/friends/FWXMLRPCCall.h"

#include "core/friends/FriendsLog.h"
#include "platform/AlertPresenter.h"
#include "protocol/XmlRpcDecoder.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// While a fault alert is open, other calls of the same thread neither complete nor time out:
// they wait until it is closed, so alerts never stack and no callback runs inside another's alert.
thread_local int t_openAlerts = 0;
// Guarded pointers: a call deleted while it waits is skipped on resume instead of being
// dereferenced.
thread_local QList<QPointer<FWXMLRPCCall>> t_waiting;

} // namespace

// m_hasTarget records whether a target was given at all, so report can tell "no target, always
// call back" from "target destroyed, skip", which the QPointer alone cannot.
FWXMLRPCCall::FWXMLRPCCall(
    const QString &method, QObject *target, FWXMLRPC::Callback callback, AlertPresenter *alerts, QObject *parent)
    : QObject(parent)
    , m_method(method)
    , m_target(target)
    , m_hasTarget(target != nullptr)
    , m_callback(std::move(callback))
    , m_alerts(alerts)
{
    // The time-out goes through handle like the other events, so it too waits behind an open alert
    // and is dropped once the call is done.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { handle(Event::TimedOut); });
}

FWXMLRPCCall::~FWXMLRPCCall()
{
    // Disconnecting before abort keeps the finished signal that abort emits from reaching handle
    // while this object is being destroyed.
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        delete m_reply;
    }
    // The client went away with this call pending: the target still gets its one report.
    if (!m_done && m_target && m_callback) {
        // Queued with the target as context: it runs from the target's event loop after this call
        // is gone, and Qt drops it if the target is destroyed first.
        QMetaObject::invokeMethod(
            m_target.data(), [callback = m_callback] { callback(QVariant()); }, Qt::QueuedConnection);
    }
}

// The timer starts before the post, so the time-out also covers connecting; both metaDataChanged
// and readyRead check the size, catching an announced length early and an unannounced one as data
// arrives.
void FWXMLRPCCall::start(QNetworkAccessManager *network, const QNetworkRequest &request, const QByteArray &body,
    std::chrono::milliseconds timeout, const XmlRpcLimits &limits)
{
    m_limits = limits;
    m_url = request.url();
    m_timer.start(timeout);
    m_reply = network->post(request, body);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &FWXMLRPCCall::checkSize);
    connect(m_reply, &QNetworkReply::readyRead, this, &FWXMLRPCCall::checkSize);
    connect(m_reply, &QNetworkReply::finished, this, [this] { handle(Event::ReplyFinished); });
}

// The zero-delay timer has this call as context, so the fault is dropped if the call is deleted
// before the event loop gets to it.
void FWXMLRPCCall::failSoon(const QString &faultText)
{
    m_earlyFault = faultText;
    QTimer::singleShot(0, this, [this] { handle(Event::EarlyFault); });
}

// Only the first event matters. For example, if the reply finishes while an alert is open,
// ReplyFinished is parked; a time-out firing meanwhile is dropped, because m_deferred is already
// set.
void FWXMLRPCCall::handle(Event event)
{
    if (m_done)
        return;
    if (t_openAlerts > 0) {
        if (!m_deferred) {
            m_deferred = event;
            t_waiting.append(this);
        }
        return;
    }
    // From here on the call owns itself: its client may be destroyed while an alert is open or
    // by the callback, and the call must outlive both.
    setParent(nullptr);
    switch (event) {
    case Event::ReplyFinished:
        replyFinished();
        break;
    case Event::TimedOut:
        timedOut();
        break;
    case Event::EarlyFault:
        fault(m_earlyFault);
        break;
    }
}

void FWXMLRPCCall::resumeDeferred()
{
    // m_deferred is cleared before handle runs, so the same event can be parked again if another
    // alert has opened in the meantime.
    if (const std::optional<Event> event = std::exchange(m_deferred, std::nullopt))
        handle(*event);
}

void FWXMLRPCCall::checkSize()
{
    if (!m_reply || m_tooLarge)
        return;
    // Without a Content-Length header the invalid value reads as 0, so only the buffered bytes are
    // checked; m_tooLarge keeps a second signal from aborting again.
    const qlonglong announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > m_limits.maxBytes || m_reply->bytesAvailable() > m_limits.maxBytes) {
        m_tooLarge = true;
        m_reply->abort(); // finishes the reply; replyFinished reports why
    }
}

QString FWXMLRPCCall::serverName() const
{
    // Keeps scheme, host and port only: the user info and path of the endpoint never reach an
    // alert text.
    return m_url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// Order matters: abort leaves a network error, so the size check comes first, and an HTTP error
// status is checked before error() so that a fault body sent with that status can supply the alert
// text.
void FWXMLRPCCall::replyFinished()
{
    m_done = true;
    m_timer.stop();
    QNetworkReply *reply = m_reply.data();
    if (!reply)
        return fault(tr("The connection to the server was lost."));
    // Deleted only on return to the event loop, so the readAll calls below still work on it.
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.toInt();
    if (m_tooLarge)
        return fault(tr("The answer from %1 is larger than %2 bytes.").arg(serverName()).arg(m_limits.maxBytes));
    if (status.isValid() && (code < 200 || code > 299)) {
        // Some services send their fault with an error status; their own text says more than the status.
        const XmlRpcResponse response = XmlRpcDecoder::decodeResponse(reply->readAll(), m_limits);
        if (response.isFault()) {
            qCInfo(lcFriends) << "The service answered" << m_method << "with HTTP status" << code << "and fault"
                              << response.faultCode;
            return fault(response.faultString);
        }
        return fault(tr("The server %1 answered with HTTP status %2 %3.")
                         .arg(serverName())
                         .arg(code)
                         .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                         .trimmed());
    }
    // Failures without any HTTP status, such as a refused connection, end here.
    if (reply->error() != QNetworkReply::NoError)
        return fault(tr("Could not reach the server %1: %2").arg(serverName(), reply->errorString()));

    const QByteArray body = reply->readAll();
    const XmlRpcResponse response = XmlRpcDecoder::decodeResponse(body, m_limits);
    switch (response.kind) {
    case XmlRpcResponse::Kind::Result:
        // A <nil/> answer is an answer: a null but valid value, told apart from a failure.
        return report(response.result.isValid() ? response.result : QVariant::fromValue(nullptr));
    case XmlRpcResponse::Kind::Fault:
        qCInfo(lcFriends) << "The service answered" << m_method << "with fault" << response.faultCode;
        return fault(response.faultString);
    case XmlRpcResponse::Kind::Malformed:
        qCWarning(lcFriends).noquote() << "Unreadable answer to" << m_method << "from" << serverName() << ":"
                                       << response.error;
        return fault(tr("The server %1 sent an answer that is not an XML-RPC response.").arg(serverName()));
    }
}

void FWXMLRPCCall::timedOut()
{
    // No alert for a time-out: the callback just gets nil. The reply is disconnected first so that
    // its abort cannot reach checkSize or handle again.
    m_done = true;
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }
    report(QVariant());
}

void FWXMLRPCCall::fault(const QString &text)
{
    m_done = true;
    m_timer.stop();
    if (AlertPresenter *presenter = m_alerts) {
        // runModal runs a nested event loop; the raised counter makes handle park every other call
        // of this thread until the alert is answered.
        ++t_openAlerts;
        presenter->runModal(AlertRequest { tr("Tarnwick Error"), text, { tr("OK") } });
        if (--t_openAlerts == 0) {
            // The list is taken out first, so calls that park again while resuming land in a fresh
            // list; each resumes from the event loop, not from inside this function.
            const QList<QPointer<FWXMLRPCCall>> waiting = std::exchange(t_waiting, {});
            for (const QPointer<FWXMLRPCCall> &call : waiting) {
                if (call)
                    QTimer::singleShot(0, call.data(), [call] { call->resumeDeferred(); });
            }
        }
    } else {
        qCWarning(lcFriends).noquote() << "No alert presenter for the fault:" << text;
    }
    // Reported only after the alert is closed, so the callback never runs while the fault is still
    // on screen.
    report(QVariant());
}

void FWXMLRPCCall::report(const QVariant &result)
{
    m_done = true;
    // Deletion is scheduled before the callback, so the callback may destroy the client; the call
    // itself stays alive until control returns to the event loop.
    deleteLater();
    if (m_callback && (!m_hasTarget || m_target))
        m_callback(result);
}
