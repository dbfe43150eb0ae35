#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <condition_variable>
#include <functional>
#include <httplib.h>
#include <map>
#include <mutex>
#include <thread>

// An HTTP server on 127.0.0.1 with a free port, running on its own thread for the life of the
// object. Routes are set up by the caller before it starts.
class LocalServer {
public:
    explicit LocalServer(const std::function<void(httplib::Server &)> &setUp);
    ~LocalServer();

    bool isRunning() const { return m_port > 0 && m_server.is_running(); }
    QString baseUrl() const;
    QUrl url(const QString &path) const { return QUrl(baseUrl() + path); }

private:
    httplib::Server m_server;
    int m_port = -1;
    std::thread m_thread;
};

// A stand-in for the crash intake that records every post and answers with the queued replies
// (200 "ok" once the queue is empty). It can hold its answers back until released, to look at the
// collector while a report is on its way.
class RecordingIntake {
public:
    struct Post {
        std::multimap<std::string, std::string> headers;
        QByteArray body;
        std::string header(const std::string &name) const;
    };
    struct Reply {
        int status;
        std::string body;
    };

    RecordingIntake();
    ~RecordingIntake();

    QUrl url() const { return m_server.url(QStringLiteral("/crash/post.php")); }
    void queueReply(int status, const std::string &body);
    void holdReplies();
    void releaseReplies();
    QList<Post> posts() const;
    qsizetype postCount() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_holding = false;
    QList<Post> m_posts;
    QList<Reply> m_replies;
    LocalServer m_server;
};
