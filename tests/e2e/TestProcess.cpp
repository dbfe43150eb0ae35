/*
 * Runs a child program whose merged output goes to a log file, and answers questions about it by
 * reading that file back. waitForOutput() polls the log until a line matches, the deadline passes
 * or the child ends. The exit code is cached once known, so waitForExit(), stop() and the
 * destructor return the same value on repeated calls and never stop an ended child twice.
 */
#include "tests/e2e/TestProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

TestProcess::TestProcess(QString logPath)
    : m_logPath(std::move(logPath))
{
}

TestProcess::~TestProcess()
{
    stop(5000);
}

bool TestProcess::start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps lines from an earlier child that used the same log path, and output()
    // returns those too.
    m_process.setStandardOutputFile(m_logPath, QIODevice::Append);
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.start(program, arguments);
    // false when the program has not started within 10 s.
    return m_process.waitForStarted(10000);
}

bool TestProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

qint64 TestProcess::pid() const
{
    return m_process.processId();
}

QString TestProcess::output() const
{
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

std::optional<QRegularExpressionMatch> TestProcess::waitForOutput(const QRegularExpression &pattern, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    for (;;) {
        // The whole log is reread on each pass, so a line matches however late it was written.
        const QStringList lines = output().split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            QRegularExpressionMatch match = pattern.match(line);
            if (match.hasMatch())
                return match;
        }
        // The deadline is checked after the scan, so even with 0 ms the log is searched once.
        if (deadline.hasExpired())
            return std::nullopt;
        // Also reaps a child that ended, so isRunning() is current.
        if (m_process.waitForFinished(50))
            return std::nullopt;
    }
}

std::optional<int> TestProcess::waitForExit(int milliseconds)
{
    if (!m_exitCode) {
        // A child already reaped skips the wait and its status is read at once.
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(milliseconds))
            return std::nullopt;
        m_exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    return m_exitCode;
}

int TestProcess::stop(int graceMilliseconds)
{
    if (m_exitCode)
        return *m_exitCode;
    // Never started: -1, and nothing is cached.
    if (m_process.state() == QProcess::NotRunning && m_process.processId() == 0)
        return -1;
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(graceMilliseconds)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Cached so later calls, including the destructor's, return at once without signalling again.
    m_exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    return *m_exitCode;
}
