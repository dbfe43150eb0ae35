/*
 * Returns the collector under ../libexec/tarnwick when that file is executable. Otherwise it
 * returns the path beside folder, which is not checked.
 */
#include "app/CollectorLocation.h"

#include <QDir>
#include <QFileInfo>

namespace CollectorLocation {

QString forExecutableFolder(const QString &folder)
{
    const QString collector = QStringLiteral("tarnwick-crash-collector");
    const QString installed = QDir::cleanPath(folder + QStringLiteral("/../libexec/tarnwick/") + collector);
    if (QFileInfo(installed).isExecutable())
        return installed;
    return folder + QLatin1Char('/') + collector;
}

} // namespace CollectorLocation
