/*
 * Turns an ordered list of crash-report fields into an urlencoded post body and cuts a log at its
 * first "PPC Thread State:" marker.
 */
#include "collector/CrashReportForm.h"

#include "shared/TWStringAdditions.h"

#include <QStringList>

namespace CrashReportForm {

QByteArray formText(const CrashReportFields &fields)
{
    QStringList pairs;
    pairs.reserve(fields.size());
    // Only the values are escaped; keys go in as given, and the field order is kept.
    for (const auto &[key, value] : fields)
        pairs.append(QStringLiteral("%1=%2").arg(key, TWStringAdditions::stringByEncodingURLEscapes(value)));
    return pairs.join(QLatin1Char('&')).toUtf8();
}

QString trimmedLog(const QString &log)
{
    const qsizetype marker = log.indexOf(QLatin1String("PPC Thread State:"));
    // Without the marker the log comes back whole; a marker at offset 0 gives an empty string.
    return marker < 0 ? log : log.left(marker);
}

} // namespace CrashReportForm
