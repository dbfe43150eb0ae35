/*
 * Renders a region's health in two forms: a log line that writes "none" for unset values, and a
 * JSON object that writes null for them. Both give times as UTC ISO strings.
 */
#include "server/live/SourceHealth.h"

namespace {

QString stamp(const QDateTime &time)
{
    // An invalid time gives an empty string.
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QString();
}

QJsonValue jsonStamp(const QDateTime &time)
{
    // In JSON an unset time is null rather than an empty string.
    return time.isValid() ? QJsonValue(stamp(time)) : QJsonValue(QJsonValue::Null);
}

} // namespace

QString SourceHealth::logLine() const
{
    const QString none = QStringLiteral("none");
    QString line = QStringLiteral("source %1: last success %2, last error %3, token expires %4")
                       .arg(region, lastSuccess.isValid() ? stamp(lastSuccess) : none,
                           lastError.isEmpty() ? none : QStringLiteral("%1 (%2)").arg(stamp(lastErrorAt), lastError),
                           tokenExpiry.isValid() ? stamp(tokenExpiry) : none);
    if (feed)
        line += QStringLiteral(", serving %1 servers of %2").arg(feed->servers).arg(stamp(feed->updated));
    else
        line += QStringLiteral(", no feed yet");
    // health() already blanks a pause that has passed, so only a pause still in force is logged.
    if (backOffUntil.isValid())
        line += QStringLiteral(", rate limited until %1").arg(stamp(backOffUntil));
    return line;
}

QJsonObject SourceHealth::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("region"), region);
    // The feed path is built from the region name whether or not a feed exists yet.
    object.insert(QStringLiteral("feed"), QStringLiteral("/tarnwick/%1.xml").arg(region));
    object.insert(QStringLiteral("lastSuccess"), jsonStamp(lastSuccess));
    object.insert(
        QStringLiteral("lastError"), lastError.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(lastError));
    object.insert(QStringLiteral("lastErrorAt"), jsonStamp(lastErrorAt));
    object.insert(QStringLiteral("tokenExpiry"), jsonStamp(tokenExpiry));
    object.insert(QStringLiteral("backOffUntil"), jsonStamp(backOffUntil));
    // updated and servers stay null until a region's first feed exists.
    object.insert(QStringLiteral("updated"), jsonStamp(feed ? feed->updated : QDateTime()));
    object.insert(QStringLiteral("servers"), feed ? QJsonValue(feed->servers) : QJsonValue(QJsonValue::Null));
    return object;
}
