/*
 * Helpers for the alert tests. Rule lists are written to and removed from the "Rules" key of the
 * standard user defaults, and waitUntil polls a condition while pumping the calling thread's
 * events. ActionLog owns a temporary folder whose actions.log file is appended to both by
 * generated shell scripts and by LoggingPresenter, so the order of mixed actions can be read back.
 * LogCapture swaps in a static message handler that collects one category's messages into
 * file-scope globals, shared by every LogCapture and guarded by one mutex, and chains to the
 * handler it replaced.
 */
#include "tests/alerts/AlertsFixture.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutexLocker>
#include <QUrl>

void storeRules(const QList<TWRules> &rules)
{
    // Written under the same "Rules" key that the rule check reads, so a check made after this
    // call sees exactly this list.
    UserDefaults::standard().setObject(QStringLiteral("Rules"), TWRules::archivedDataWithRules(rules));
}

void clearStoredRules()
{
    UserDefaults::standard().remove(QStringLiteral("Rules"));
}

// done is tested before the deadline, so a condition that already holds returns true even with
// zero milliseconds. Otherwise events run for up to 10 ms and the thread sleeps 5 ms, so the
// time-out is noticed about every 15 ms and can be overshot by that much.
bool waitUntil(const std::function<bool()> &done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

ActionLog::ActionLog() = default;

QString ActionLog::path() const
{
    return m_dir.filePath(QStringLiteral("actions.log"));
}

QStringList ActionLog::lines() const
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing or unreadable log reads as no lines; SkipEmptyParts drops the empty piece after
    // the final newline.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void ActionLog::append(const QString &line) const
{
    QFile file(path());
    // The file is reopened in append mode on every call, so lines that scripts wrote in between
    // keep their place among these.
    if (file.open(QIODevice::Append))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

QString ActionLog::script(const QString &name, const QString &body) const
{
    const QString filePath = m_dir.filePath(name);
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QStringLiteral("#!/bin/sh\n%1\n").arg(body).toUtf8());
    file.close();
    // Permissions are set after close, so the script is complete before it becomes executable, and
    // only by its owner.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A file URL rather than a path; an empty string when the file could not be created.
    return QUrl::fromLocalFile(filePath).toString();
}

QString ActionLog::loggingScript(const QString &name, double seconds) const
{
    QString body;
    // Only a positive delay adds a sleep line; seconds = 0.5 gives "sleep 0.5".
    if (seconds > 0)
        body = QStringLiteral("sleep %1\n").arg(seconds);
    // The script writes its own name, such as "heavy", and the log path is single-quoted for the
    // shell.
    body += QStringLiteral("echo %1 >> '%2'").arg(name, path());
    return script(name, body);
}

int LoggingPresenter::runModal(const AlertRequest &request)
{
    {
        QMutexLocker lock(&m_mutex);
        // With |= the flag only ever goes from false to true, so one call off the application
        // thread marks the presenter for good.
        m_offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
    }
    m_log.append(QStringLiteral("alert: ") + request.message);
    return FakeAlertPresenter::runModal(request);
}

void LoggingPresenter::beep()
{
    {
        QMutexLocker lock(&m_mutex);
        m_offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
    }
    m_log.append(QStringLiteral("beep"));
    FakeAlertPresenter::beep();
}

bool LoggingPresenter::allOnUiThread() const
{
    QMutexLocker lock(&m_mutex);
    return !m_offThread;
}

namespace {
QMutex g_captureMutex;
QStringList g_captured;
const char *g_category = nullptr;
QtMessageHandler g_previous = nullptr;
} // namespace

LogCapture::LogCapture(const char *category)
{
    QMutexLocker lock(&g_captureMutex);
    g_captured.clear();
    g_category = category;
    // qInstallMessageHandler returns the handler it replaces; that handler is kept so messages can
    // be forwarded to it and the destructor can reinstall it.
    g_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(g_previous);
    QMutexLocker lock(&g_captureMutex);
    g_category = nullptr;
}

QStringList LogCapture::messages() const
{
    QMutexLocker lock(&g_captureMutex);
    return g_captured;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_captureMutex);
        // Category strings are compared by content, not by pointer; a null g_category after the
        // destructor stops all collecting.
        if (g_category && context.category && qstrcmp(context.category, g_category) == 0)
            g_captured.append(message);
    }
    // Every message, whether captured or not, still reaches the previous handler, so normal test
    // output is unchanged.
    if (g_previous)
        g_previous(type, context, message);
}
