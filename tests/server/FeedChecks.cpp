/*
 * Reads a feed document strictly into a FeedSummary and parses its updated stamp, so tests see the
 * feed as a client would. readFeed walks the XML once with a stream reader. It keeps the current
 * realm's timezone attribute as the group for each server and collects each server's child texts
 * by name. Every deviation overwrites summary.error, so the last problem found is the one
 * reported, and servers read so far are still returned. parseFeedDate accepts one exact layout and
 * checks the weekday against the date.
 */
#include "tests/server/FeedChecks.h"

#include <QMap>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

// These are the four children every server must have exactly once. Any other element name, besides
// servers, realm and server, is reported as unexpected.
const QStringList childNames { QStringLiteral("name"), QStringLiteral("type"), QStringLiteral("load"),
    QStringLiteral("status") };

} // namespace

FeedSummary readFeed(const QByteArray &document)
{
    FeedSummary summary;
    QXmlStreamReader reader(document);
    QString group;
    bool inRealm = false;
    bool inServer = false;
    QMap<QString, QString> children;
    // Roots are counted so that a missing or repeated servers root can be reported after the walk.
    int roots = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QString name = reader.name().toString();
            if (name == QStringLiteral("servers")) {
                ++roots;
                summary.updated = reader.attributes().value(QStringLiteral("updated")).toString();
            } else if (name == QStringLiteral("realm")) {
                if (inRealm)
                    summary.error = QStringLiteral("nested realm");
                inRealm = true;
                // Each server that follows takes its group from this realm's timezone attribute,
                // not from a name element.
                group = reader.attributes().value(QStringLiteral("timezone")).toString();
            } else if (name == QStringLiteral("server")) {
                // A server directly under the root, or one opened before the previous one closed,
                // is flagged but still read.
                if (!inRealm || inServer)
                    summary.error = QStringLiteral("server outside a realm");
                inServer = true;
                children.clear();
            } else if (childNames.contains(name)) {
                if (children.contains(name))
                    summary.error = QStringLiteral("%1 twice").arg(name);
                // readElementText consumes everything through the child's end tag, so the
                // end-element branch never sees name, type, load or status.
                children.insert(name, reader.readElementText());
            } else {
                summary.error = QStringLiteral("unexpected element %1").arg(name);
            }
        } else if (reader.isEndElement()) {
            if (reader.name() == QStringLiteral("realm")) {
                inRealm = false;
            } else if (reader.name() == QStringLiteral("server")) {
                inServer = false;
                for (const QString &child : childNames) {
                    if (children.value(child).trimmed().isEmpty())
                        summary.error = QStringLiteral("server without %1").arg(child);
                }
                // The server is appended even when it is flagged, so its row still lines up with
                // the catalogue in the tests.
                summary.servers.append(
                    FeedServer { group, children.value(QStringLiteral("name")), children.value(QStringLiteral("type")),
                        children.value(QStringLiteral("load")), children.value(QStringLiteral("status")) });
            }
        }
    }
    // A reader parse error wins over the root count, and either one replaces any earlier
    // structural error.
    if (reader.hasError())
        summary.error = reader.errorString();
    else if (roots != 1)
        summary.error = QStringLiteral("%1 servers elements").arg(roots);
    return summary;
}

QDateTime parseFeedDate(const QString &text)
{
    // The pattern takes a day of month without a leading zero (1 to 31), a four-digit year,
    // two-digit time fields and a signed hhmm offset. Nothing may come before or after the match.
    static const QRegularExpression pattern(QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), ([1-9]|[12][0-9]|3[01]) "
                                                           "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\\d{4}) "
                                                           "(\\d{2}):(\\d{2}):(\\d{2}) ([+-])(\\d{2})(\\d{2})$"));
    static const QStringList months { QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
        QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"),
        QStringLiteral("Aug"), QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"),
        QStringLiteral("Dec") };
    static const QStringList weekdays { QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
        QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"), QStringLiteral("Sun") };
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return {};
    // indexOf gives 0 to 11 for the months the pattern allows, so adding 1 makes the month number.
    // A day such as 31 Feb passes the pattern but yields an invalid date.
    const QDate date(m.captured(4).toInt(), int(months.indexOf(m.captured(3))) + 1, m.captured(2).toInt());
    const QTime time(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt());
    // dayOfWeek is 1 for Monday, which equals the list index plus 1, so a weekday name that
    // disagrees with the date yields an invalid result.
    if (!date.isValid() || !time.isValid() || weekdays.indexOf(m.captured(1)) + 1 != date.dayOfWeek())
        return {};
    // The offset is kept in minutes: +0130 gives 90 and -0130 gives -90.
    const int offset
        = (m.captured(9).toInt() * 60 + m.captured(10).toInt()) * (m.captured(8) == QStringLiteral("-") ? -1 : 1);
    // Subtracting the offset turns local wall time into UTC, so 12:00 at +0130 becomes 10:30 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-qint64(offset) * 60);
}
