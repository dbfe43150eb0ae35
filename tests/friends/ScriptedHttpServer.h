#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A bare HTTP server on 127.0.0.1 that answers each request with the next queued reply, after
// its delay, or holds the connection open without answering.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        QByteArray raw;
        int delayMs = 0;
        bool never = false;
    };

    ScriptedHttpServer();

    QUrl url(const QString &path = QStringLiteral("/tarnwick/xmlrpc.php")) const;
    void enqueue(const Reply &reply);
    // Bodies of the requests received so far, in order.
    QList<QByteArray> requestBodies() const { return m_bodies; }
    QList<QByteArray> requestHeads() const { return m_heads; }

    static QByteArray httpResponse(
        int status, const QByteArray &reason, const QByteArray &body, const QByteArray &contentType = "text/xml");

private:
    void accept();
    void read(QTcpSocket *socket);

    QTcpServer m_server;
    QList<Reply> m_replies;
    QList<QByteArray> m_bodies;
    QList<QByteArray> m_heads;
};
