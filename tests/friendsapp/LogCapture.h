/*
 * Records every Qt message into a static list while still passing it to the handler that was
 * installed before, and puts that handler back on destruction. The list and the forwarded handler
 * are static, so constructing a second capture clears the lines of the first.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects every log line written while it exists (and still prints them).
class LogCapture {
public:
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
        s_previous = m_previous;
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const { return s_lines; }
    QStringList linesContaining(const QString &text) const { return s_lines.filter(text); }

private:
    // The handler has to be a static function because Qt stores a plain function pointer; it
    // reaches the lines through the static members.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        s_lines.append(message);
        if (s_previous)
            s_previous(type, context, message);
    }

    QtMessageHandler m_previous = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_lines;
};
