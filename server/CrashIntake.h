#pragma once

#include "server/ServerOptions.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The crash intake of the reference server: each report posted by the crash collector is kept as
// one JSON file in the data folder.
namespace CrashIntake {

// Larger bodies are refused unread: a report is a few kilobytes, a cut log at most a few megabytes
// once escaped.
constexpr qint64 maximumBodyBytes = 16 * 1024 * 1024;

// DATA/crash-reports, or empty when the server keeps no data.
QString reportsDirectory(const ServerOptions &options);

// One line per kept report, oldest first: received, application, version, e-mail address given
// or "-", and the file name; control characters in the values are escaped.
QStringList listReports(const QString &directory);

// The pairs of an application/x-www-form-urlencoded body, in order, decoded ('+' is a space).
QList<QPair<QString, QString>> parseForm(const QByteArray &body);

} // namespace CrashIntake
