/*
 * Starts the tarnwick-server binary as a child with standard error written to a log file in its
 * own temporary folder. The port comes from the first standard output line. Afterwards it can
 * signal the process, wait for its exit, and read its processor time and peak memory from /proc.
 */
#include "tests/server/ServerProcess.h"

#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <unistd.h>

ServerProcess::ServerProcess() = default;

// A server still running when the object goes away, as after a failed ASSERT, is killed rather
// than signalled.
ServerProcess::~ServerProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ServerProcess::start(const QStringList &arguments)
{
    m_process.setStandardErrorFile(m_logDir.filePath(QStringLiteral("server.log")));
    m_process.start(QStringLiteral(TARNWICK_SERVER_BINARY),
        QStringList { QStringLiteral("--port"), QStringLiteral("0") } + arguments);
    if (!m_process.waitForStarted(5000))
        return false;
    // Each wait allows 10 s for more output; the first full line is the only one read.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000))
            return false;
    }
    m_listeningLine = QString::fromLocal8Bit(m_process.readLine()).chopped(1);
    static const QRegularExpression pattern(QStringLiteral("^listening on https?://127\\.0\\.0\\.1:(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(m_listeningLine);
    if (!match.hasMatch())
        return false;
    m_port = match.captured(1).toInt();
    return m_port > 0;
}

QString ServerProcess::log() const
{
    QFile file(m_logDir.filePath(QStringLiteral("server.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

std::optional<int> ServerProcess::stop(int signal)
{
    sendSignal(signal);
    return waitForExit(15000);
}

void ServerProcess::sendSignal(int signal)
{
    if (m_process.state() != QProcess::NotRunning)
        ::kill(pid_t(m_process.processId()), signal);
}

std::optional<int> ServerProcess::waitForExit(int milliseconds)
{
    // A process that has already ended skips the wait and still reports its code; one ended by a
    // signal gives nullopt.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(milliseconds))
        return std::nullopt;
    if (m_process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_process.exitCode();
}

double ServerProcess::cpuSeconds() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The command name may hold spaces; the fields counted from after its closing parenthesis.
    const QByteArray line = stat.readAll();
    // For "1234 (a b) S 1 ...", the split starts at the state field, so entries 11 and 12 are user
    // and system time in clock ticks, divided here by ticks per second.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

long ServerProcess::peakResidentKiB() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}
