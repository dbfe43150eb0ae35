// The bytes one player costs on the wire for the two things the tray application does every minute:
// the feed fetch (HttpFetch, as the controller does it) and the friends poll (FriendsService's
// allStatus over FWXMLRPC, as the friends controller does it). Both go through their own counting
// TCP proxy on 127.0.0.1 in front of a running tarnwick-server, which counts the bytes of every
// connection both ways (HTTP heads and bodies; TCP and IP headers are not counted).
//
// Usage: bench_wire_bytes BASE_URL USER PASSWORD [POLLS] [--plain-friends]
//
// --plain-friends takes the Accept-Encoding field out of the friends requests on their way to the
// server (the client's bytes are counted as it sent them), which gives the answers as a server
// that never compresses them sends them.
#include "core/friends/FWXMLRPC.h"
#include "core/friends/FriendsService.h"
#include "platform/HttpFetch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <future>
#include <memory>

namespace {

class CountingProxy : public QObject {
public:
    CountingProxy(const QUrl &target, bool dropAcceptEncoding)
        : m_server(this)
        , m_host(target.host())
        , m_port(quint16(target.port(80)))
        , m_dropAcceptEncoding(dropAcceptEncoding)
    {
    }

    // On the proxy's own thread, so the connections it accepts live there too.
    void listen()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                forward(client);
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    std::atomic<qint64> sent { 0 }; // client to server
    std::atomic<qint64> received { 0 }; // server to client
    std::atomic<int> connections { 0 };

private:
    void forward(QTcpSocket *client)
    {
        ++connections;
        auto *upstream = new QTcpSocket(client);
        upstream->connectToHost(m_host, m_port);
        QObject::connect(client, &QTcpSocket::readyRead, upstream, [this, client, upstream] {
            QByteArray bytes = client->readAll();
            sent += bytes.size();
            if (m_dropAcceptEncoding) {
                static const QRegularExpression field(QStringLiteral("\r\nAccept-Encoding:[^\r]*"));
                bytes = QString::fromLatin1(bytes).remove(field).toLatin1();
            }
            upstream->write(bytes);
        });
        QObject::connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream] {
            const QByteArray bytes = upstream->readAll();
            received += bytes.size();
            client->write(bytes);
        });
        QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        QObject::connect(client, &QTcpSocket::disconnected, client, [client, upstream] {
            upstream->disconnectFromHost();
            client->deleteLater();
        });
    }

    QTcpServer m_server;
    const QString m_host;
    const quint16 m_port;
    const bool m_dropAcceptEncoding;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool plainFriends = arguments.removeAll(QStringLiteral("--plain-friends")) > 0;
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: bench_wire_bytes BASE_URL USER PASSWORD [POLLS] [--plain-friends]\n");
        return 2;
    }
    const QUrl base(arguments.at(0));
    const QString user = arguments.at(1), password = arguments.at(2);
    const int polls = arguments.size() > 3 ? arguments.at(3).toInt() : 60;

    QThread proxyThread;
    proxyThread.start();
    CountingProxy feedProxy(base, false), friendsProxy(base, plainFriends);
    for (CountingProxy *proxy : { &feedProxy, &friendsProxy }) {
        proxy->moveToThread(&proxyThread);
        QMetaObject::invokeMethod(proxy, &CountingProxy::listen, Qt::BlockingQueuedConnection);
    }
    const auto stopProxies = qScopeGuard([&proxyThread] {
        proxyThread.quit();
        proxyThread.wait();
    });

    const QUrl feedUrl(QStringLiteral("http://127.0.0.1:%1/tarnwick/us.xml").arg(feedProxy.port()));
    FWXMLRPC client(
        QUrl(QStringLiteral("http://127.0.0.1:%1").arg(friendsProxy.port()) + FriendsService::endpointPath()));
    FriendsService service(&client);

    qint64 feedBody = 0;
    int friendsSeen = -1;
    for (int poll = 0; poll < polls; ++poll) {
        // The controller fetches on a worker thread; the friends poll runs on the UI thread.
        std::future<HttpFetch::Result> feed = std::async(std::launch::async, [&] { return HttpFetch::get(feedUrl); });
        QEventLoop loop;
        QVariant status;
        service.allStatus(user, password, &loop, [&](const QVariant &result) {
            status = result;
            loop.quit();
        });
        loop.exec();
        const HttpFetch::Result fetched = feed.get();
        if (!fetched.body || !status.isValid()) {
            std::fprintf(stderr, "poll %d failed: feed %s, allStatus %s\n", poll, qPrintable(fetched.error),
                status.isValid() ? "answered" : "failed");
            return 1;
        }
        feedBody = fetched.body->size();
        friendsSeen = int(status.toList().size());
    }
    const auto perHour = [polls](qint64 bytes) { return double(bytes) / polls * 60; };
    std::printf("polls: %d (one a minute in the application)\n", polls);
    std::printf("feed:    %lld bytes sent, %lld received over %d connection(s); body as decoded %lld bytes\n",
        static_cast<long long>(feedProxy.sent.load()), static_cast<long long>(feedProxy.received.load()),
        feedProxy.connections.load(), static_cast<long long>(feedBody));
    std::printf("friends: %lld bytes sent, %lld received over %d connection(s); %d friends in allStatus%s\n",
        static_cast<long long>(friendsProxy.sent.load()), static_cast<long long>(friendsProxy.received.load()),
        friendsProxy.connections.load(), friendsSeen, plainFriends ? " (answers uncompressed)" : "");
    const qint64 total = feedProxy.sent + feedProxy.received + friendsProxy.sent + friendsProxy.received;
    std::printf("per poll: feed %.0f B, friends %.0f B; per player-hour: %.0f B (%.3f MB)\n",
        double(feedProxy.sent + feedProxy.received) / polls, double(friendsProxy.sent + friendsProxy.received) / polls,
        perHour(total), perHour(total) / 1e6);
    return 0;
}
