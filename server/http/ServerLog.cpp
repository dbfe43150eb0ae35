/*
 * Turns client-supplied bytes into a short, escaped string for log lines, and defines the server's
 * logging category.
 */
#include "server/http/ServerLog.h"

Q_LOGGING_CATEGORY(lcServer, "tarnwick.server")

QString loggable(const std::string &untrusted)
{
    constexpr std::size_t maxLength = 200;
    QString out;
    for (std::size_t i = 0; i < untrusted.size() && i < maxLength; ++i) {
        const auto c = static_cast<unsigned char>(untrusted[i]);
        // Backslash is escaped too, so input text that looks like an escape cannot pass for one;
        // byte 0x0a becomes \x0a.
        if (c >= 0x20 && c < 0x7f && c != '\\')
            out.append(QLatin1Char(static_cast<char>(c)));
        else
            out.append(QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0')));
    }
    if (untrusted.size() > maxLength)
        out.append(QStringLiteral("..."));
    return out;
}
