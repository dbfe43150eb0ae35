/*
 * Runs a minimal HTTP server on a loopback port the system picks, so tests can script the answers
 * to a client's requests. Tests enqueue replies in advance. Each complete request (head plus a
 * body of its Content-Length) has its head and body recorded and takes the next reply from the
 * queue. If the queue is empty, the connection is held open unanswered. Every answer is followed
 * by closing the connection.
 */
#include "tests/friends/ScriptedHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

ScriptedHttpServer::ScriptedHttpServer()
{
    // Port 0 lets the system choose a free port; url() reads the real one back through
    // serverPort().
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::accept);
}

QUrl ScriptedHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void ScriptedHttpServer::enqueue(const Reply &reply)
{
    m_replies.append(reply);
}

QByteArray ScriptedHttpServer::httpResponse(
    int status, const QByteArray &reason, const QByteArray &body, const QByteArray &contentType)
{
    // For example, status 200, reason "OK" and body "abc" give "Content-Length: 3".
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + contentType
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void ScriptedHttpServer::accept()
{
    // One newConnection signal can stand for several connections, so the loop drains all of them.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
    }
}

void ScriptedHttpServer::read(QTcpSocket *socket)
{
    // Bytes from earlier readyRead calls are kept in a property of the socket until the request is
    // complete.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QByteArray head = buffer.left(headEnd);
    qsizetype length = 0;
    // The header name is matched case-insensitively, and mid(15) skips the 15 characters of
    // "content-length:". trimmed() drops the '\r' left by splitting on '\n'. Without the header
    // the length stays 0.
    for (const QByteArray &line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // Example: with the head ending at 100 and a length of 20, the reply waits for 124 bytes.
    if (buffer.size() < headEnd + 4 + length)
        return;
    m_heads.append(head);
    m_bodies.append(buffer.mid(headEnd + 4, length));
    socket->setProperty("buffer", QByteArray());

    // An unscripted request gets a reply with never set, so it hangs.
    const Reply reply = m_replies.isEmpty() ? Reply { {}, 0, true } : m_replies.takeFirst();
    if (reply.never)
        return;
    // Using the socket as the timer's context drops the callback if the socket is gone first.
    QTimer::singleShot(reply.delayMs, socket, [socket, raw = reply.raw] {
        socket->write(raw);
        socket->disconnectFromHost();
    });
}
