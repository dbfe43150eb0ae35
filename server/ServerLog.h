#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcServer)

// Client-supplied text made safe for a log line: control characters and non-ASCII are escaped,
// and the length is capped, so a request cannot forge or flood log lines.
QString loggable(const std::string &untrusted);
