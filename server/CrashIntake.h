#pragma once

#include "server/ServerOptions.h"
#include "server/friends/FriendsStore.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The crash intake of the reference server: each report posted by the crash collector is kept in
// the server's store as one JSON record, under a unique name.
namespace CrashIntake {

// Larger bodies are refused unread: a report is a few kilobytes, a cut log at most a few megabytes
// once escaped.
constexpr qint64 maximumBodyBytes = 16 * 1024 * 1024;

// DATA/crash-reports, where earlier servers kept one JSON file per report; empty without a data
// folder.
QString reportsDirectory(const ServerOptions &options);

// Takes the reports of such a folder into the store, each under its file name (without ".json"),
// then renames the folder to "crash-reports.imported" so the files stay for the operator. A file
// that cannot be read leaves the folder in place to be tried at the next start; importing again
// keeps nothing twice. Returns how many reports were new to the store.
int importReportFolder(const QString &directory, FriendsStore &store);

// One line per kept report, oldest first: received, application, version, e-mail address given
// or "-", and the report's name; control characters in the values are escaped.
QStringList listReports(FriendsStore &store);

// The pairs of an application/x-www-form-urlencoded body, in order, decoded ('+' is a space).
QList<QPair<QString, QString>> parseForm(const QByteArray &body);

} // namespace CrashIntake
