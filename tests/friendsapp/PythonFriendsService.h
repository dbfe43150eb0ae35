#pragma once

#include <QProcess>
#include <QString>
#include <QUrl>

#include <csignal>
#include <sys/prctl.h>

// The stand-in friends service (Python's own xmlrpc.server) on a free port of 127.0.0.1.
class PythonFriendsService {
public:
    PythonFriendsService() { start(0); }
    ~PythonFriendsService() { stop(); }

    // Takes the service away: the port refuses connections until restart().
    void stop()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // A fresh service (canned answers, no calls recorded) on the same port.
    bool restart()
    {
        start(m_port);
        return running();
    }

    PythonFriendsService(const PythonFriendsService &) = delete;
    PythonFriendsService &operator=(const PythonFriendsService &) = delete;

    bool running() const { return m_port > 0; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    void start(int port)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that crashes must not leave the service running (and holding the test's output open).
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QStringList arguments { QStringLiteral(TW_FRIENDS_SERVICE_SCRIPT) };
        if (port > 0)
            arguments.append(QString::number(port));
        m_port = 0;
        m_process.start(QStringLiteral(TW_PYTHON), arguments);
        if (!m_process.waitForStarted(10000))
            return;
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return;
        }
        m_port = m_process.readLine().trimmed().toInt();
    }

    QProcess m_process;
    int m_port = 0;
};
