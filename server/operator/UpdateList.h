#pragma once

#include <QByteArray>
#include <QString>

struct ServerOptions;

// What "/updates/write.php" answers: the version named on the command line, else the file
// updates.plist in the data folder served as it is (XML or binary, read on every request),
// else a demo list announcing a version newer than this build, downloadable from this server.
namespace UpdateList {

QString fileName();
QByteArray answer(const ServerOptions &options);
// The version after the given one: the minor number raised, so the demo always offers an update.
QString nextVersion(const QString &version);
QString downloadPagePath();

} // namespace UpdateList
