#pragma once

#include <QByteArray>
#include <QUrl>

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An update list served by cpp-httplib on 127.0.0.1, on a port of its own, in this process.
class UpdateListServer {
public:
    struct Request {
        std::string target; // as it arrived, still percent-encoded
        std::string host;
        std::string version;
        std::string application;
        size_t applicationCount = 0;
    };

    UpdateListServer();
    ~UpdateListServer();

    void setAnswer(int status, const QByteArray &body);
    QUrl url(const QString &pathAndQuery = QStringLiteral("/updates/write.php?application=tarnwick")) const;
    QString baseUrl() const;
    std::vector<Request> requests() const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = -1;
    mutable std::mutex m_mutex;
    int m_status = 200;
    std::string m_body;
    std::vector<Request> m_requests;
};
