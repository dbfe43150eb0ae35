#pragma once

#include <QLoggingCategory>
#include <QString>

// The server's one logging category. It lives beside the HTTP engine, the lowest room of the
// server, so that the engine logs without reaching up into the rest of server/.
Q_DECLARE_LOGGING_CATEGORY(lcServer)

// Client-supplied text made safe for a log line: control characters and non-ASCII are escaped,
// and the length is capped, so a request cannot forge or flood log lines.
QString loggable(const std::string &untrusted);
