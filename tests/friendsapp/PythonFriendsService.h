#pragma once

#include <QProcess>
#include <QString>
#include <QUrl>

#include <csignal>
#include <sys/prctl.h>

// The stand-in friends service (Python's own xmlrpc.server) on a free port of 127.0.0.1.
class PythonFriendsService {
public:
    PythonFriendsService()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that crashes must not leave the service running (and holding the test's output open).
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(QStringLiteral(TW_PYTHON), { QStringLiteral(TW_FRIENDS_SERVICE_SCRIPT) });
        if (!m_process.waitForStarted(10000))
            return;
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return;
        }
        m_port = m_process.readLine().trimmed().toInt();
    }
    ~PythonFriendsService()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    PythonFriendsService(const PythonFriendsService &) = delete;
    PythonFriendsService &operator=(const PythonFriendsService &) = delete;

    bool running() const { return m_port > 0; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    QProcess m_process;
    int m_port = 0;
};
