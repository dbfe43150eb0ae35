/*
 * Builds the body of the update list: the data folder's file when no version is configured,
 * otherwise a plist made from the options, with nextVersion supplying the demo version.
 */
#include "server/operator/UpdateList.h"

#include "platform/PlistVariant.h"
#include "platform/Version.h"
#include "server/ServerOptions.h"

#include <QDir>
#include <QFile>
#include <QVariantMap>

namespace UpdateList {

QString fileName()
{
    return QStringLiteral("updates.plist");
}

QString downloadPagePath()
{
    return QStringLiteral("/tarnwick/download.html");
}

QString nextVersion(const QString &version)
{
    QStringList parts = version.split(QLatin1Char('.'));
    bool ok = false;
    // Without a numeric second part the version is extended instead: "7" gives "7.1", "x.y" gives
    // "x.y.1".
    if (parts.size() < 2 || (parts[1].toInt(&ok), !ok))
        return version + QStringLiteral(".1");
    // Raises the second part and zeroes any after it: "2.3.4" gives "2.4.0".
    parts[1] = QString::number(parts[1].toInt() + 1);
    for (qsizetype i = 2; i < parts.size(); ++i)
        parts[i] = QStringLiteral("0");
    return parts.join(QLatin1Char('.'));
}

QByteArray answer(const ServerOptions &options)
{
    // A configured version overrides the file, and a file that cannot be opened falls back to the
    // built list.
    if (options.updateVersion.isEmpty() && !options.dataDir.isEmpty()) {
        QFile file(QDir(options.dataDir).filePath(fileName()));
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    QVariantMap list;
    list.insert(QStringLiteral("Tarnwick"),
        options.updateVersion.isEmpty() ? nextVersion(QStringLiteral(TARNWICK_VERSION)) : options.updateVersion);
    list.insert(QStringLiteral("TarnwickUpdate"),
        options.updateUrl.isEmpty() ? options.baseUrl() + downloadPagePath() : options.updateUrl);
    return PlistVariant::toData(list, PlistVariant::Format::Xml);
}

} // namespace UpdateList
