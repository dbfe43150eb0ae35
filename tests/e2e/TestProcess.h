#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>
#include <optional>

// A child program for end-to-end tests. Its standard output and error go to a log file rather
// than a pipe, so a chatty child never blocks on a full pipe while the test waits elsewhere.
class TestProcess {
public:
    explicit TestProcess(QString logPath);
    ~TestProcess();
    TestProcess(const TestProcess &) = delete;
    TestProcess &operator=(const TestProcess &) = delete;

    bool start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    bool isRunning() const;
    qint64 pid() const;

    // Polls the log until a line matches; nullopt on time-out or when the child ended first.
    std::optional<QRegularExpressionMatch> waitForOutput(const QRegularExpression &pattern, int milliseconds);
    QString output() const;
    QString logPath() const { return m_logPath; }

    // Waits for the child to end by itself; its exit code (-1 after a crash), nullopt on time-out.
    std::optional<int> waitForExit(int milliseconds);
    // SIGTERM, then SIGKILL after the grace time. The exit code, or -1 after a crash or kill.
    int stop(int graceMilliseconds = 10000);

private:
    QString m_logPath;
    QProcess m_process;
    std::optional<int> m_exitCode;
};
