#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

// A tarnwick-server child started on a free port. Its log goes to a file, so a busy server can
// never block on a full pipe while the test is doing something else.
class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();

    // Starts with "--port 0" plus the extra arguments and waits for the listening line.
    bool start(const QStringList &arguments);
    int port() const { return m_port; }
    QString listeningLine() const { return m_listeningLine; }
    QString log() const;

    // Sends the signal and waits for the exit; the exit code, or nullopt after a crash or time-out.
    std::optional<int> stop(int signal);
    void sendSignal(int signal);
    // The exit code once the process ended within the time, or nullopt.
    std::optional<int> waitForExit(int milliseconds);
    qint64 pid() const { return m_process.processId(); }
    // The processor time (user and system) the server has spent so far, in seconds, or -1.
    double cpuSeconds() const;
    // The peak resident size so far, in KiB, or -1.
    long peakResidentKiB() const;

private:
    QTemporaryDir m_logDir;
    QProcess m_process;
    QString m_listeningLine;
    int m_port = 0;
};
