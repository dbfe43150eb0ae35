/*
 * Parses a server's history JSON for exactly one realm into time intervals, each with a load code,
 * then renders them as a grid of UTC days by hours or echoes the realm record back as JSON. read
 * checks the window and every interval strictly and refuses with a reason rather than keep a
 * partial history. text walks each UTC day from the midnight at or before the window's start. It
 * asks hourMark for each hour and passes one cursor into the sorted intervals, so the scan only
 * ever moves forward. json returns the stored realm object with the region and the window's
 * original strings added.
 */
#include "app/status-tool/HistoryReport.h"

#include "core/StatusVocabulary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <array>

namespace {

constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 86400;
// The server gives at most 90 days; more is not a history this tool asked for.
constexpr qint64 kLongestWindow = 92 * kDay;
// A mark for an hour outside the window, unlike one the server has no record of.
constexpr int kOutside = -2;

// Seconds since the epoch of an ISO 8601 string; nullopt for a non-string or an unparseable one,
// so a missing field and a malformed one are refused alike.
std::optional<qint64> timeOf(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time.toSecsSinceEpoch();
}

// "unknown" gives kUnknown and "down" gives Load::Down. "up" gives the code, from Low to Queued,
// whose feed word equals the "load" field. Any other state or load word is nullopt, which read
// treats as unreadable.
std::optional<int> loadOf(const QJsonObject &state)
{
    const QString name = state.value(QStringLiteral("state")).toString();
    if (name == QLatin1String("unknown"))
        return HistoryReport::kUnknown;
    if (name == QLatin1String("down"))
        return int(Load::Down);
    if (name != QLatin1String("up"))
        return std::nullopt;
    const QString load = state.value(QStringLiteral("load")).toString();
    for (int code = Load::Low; code <= Load::Queued; ++code) {
        if (load == StatusVocabulary::stringForLoad(Load::Code(code)))
            return code;
    }
    return std::nullopt;
}

// The hour's mark: down when it was down a twelfth of it or more, else the load it spent most
// of its known time at; unknown when less than half of it is known.
int hourMark(const QList<HistoryReport::Interval> &intervals, qsizetype &next, qint64 start, qint64 from, qint64 to)
{
    // An hour wholly outside [from, to) is drawn blank. One that only overlaps is still judged:
    // with the window starting at 14:30, the 14:00 hour counts, with 1800 s inside.
    if (start + kHour <= from || start >= to)
        return kOutside;
    // Seconds spent at each load code; slot 0 is read as down time below.
    std::array<qint64, 5> time {};
    qint64 known = 0;
    // Skips intervals that end by this hour's start. Hours arrive in rising order and read keeps
    // intervals sorted and non-overlapping, so the cursor never has to go back; an interval
    // spanning several hours stays at next.
    while (next < intervals.size() && intervals.at(next).to <= start)
        ++next;
    for (qsizetype i = next; i < intervals.size() && intervals.at(i).from < start + kHour; ++i) {
        const HistoryReport::Interval &interval = intervals.at(i);
        const qint64 overlap = std::min(start + kHour, interval.to) - std::max(start, interval.from);
        // Unknown intervals and gaps between intervals add nothing to known, so they count against
        // the half rule below.
        if (interval.load != HistoryReport::kUnknown && overlap > 0) {
            time.at(std::size_t(interval.load)) += overlap;
            known += overlap;
        }
    }
    // The part of the hour inside the window, which is always positive here because of the check
    // above.
    const qint64 inside = std::min(start + kHour, to) - std::max(start, from);
    // With 3600 s inside and only 1700 s known, 3400 < 3600 and the hour is unknown.
    if (known * 2 < inside)
        return HistoryReport::kUnknown;
    // 300 s of down time in a full hour (300 × 12 = 3600) marks it down, even if the rest was
    // spent at a low load.
    if (time.at(0) * 12 >= inside)
        return Load::Down;
    // Ties keep the lower load, since only a strictly longer time replaces best. Reaching here
    // means some load time is non-zero: known is at least half of inside and down time is under a
    // twelfth of it.
    int best = Load::Low;
    for (int load = Load::Medium; load <= Load::Queued; ++load) {
        if (time.at(std::size_t(load)) > time.at(std::size_t(best)))
            best = load;
    }
    return best;
}

// Truncates to whole minutes: 3725 s is 62 min, printed as "1 h 2 min"; 59 s prints "0 min".
QString duration(qint64 seconds)
{
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QCoreApplication::translate("HistoryReport", "%1 min", "minutes").arg(minutes);
    return QCoreApplication::translate("HistoryReport", "%1 h %2 min", "hours, minutes")
        .arg(minutes / 60)
        .arg(minutes % 60);
}

QString loadName(int load)
{
    return load == HistoryReport::kUnknown ? QCoreApplication::translate("HistoryReport", "unknown", "load")
                                           : StatusVocabulary::displayLoad(Load::Code(load));
}

} // namespace

// refuse writes through error, so callers must pass a non-null pointer.
std::optional<HistoryReport> HistoryReport::read(const QByteArray &json, QString *error)
{
    const auto refuse = [error](const QString &reason) {
        *error = reason;
        return std::nullopt;
    };
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return refuse(QStringLiteral("not JSON: %1").arg(parseError.errorString()));
    const QJsonObject root = document.object();
    const QJsonArray realms = root.value(QStringLiteral("realms")).toArray();
    // A history of several realms, or of none, is refused along with one whose entry is not an
    // object.
    if (realms.size() != 1 || !realms.first().isObject())
        return refuse(QStringLiteral("expected the history of one realm, got %1").arg(realms.size()));

    HistoryReport report;
    report.m_region = root.value(QStringLiteral("region")).toString();
    const std::optional<qint64> from = timeOf(root.value(QStringLiteral("from")));
    const std::optional<qint64> to = timeOf(root.value(QStringLiteral("to")));
    // The window must be non-empty and at most kLongestWindow long; an unparseable time fails the
    // same test.
    if (!from || !to || *to <= *from || *to - *from > kLongestWindow)
        return refuse(QStringLiteral("the window's times are missing or out of range"));
    report.m_from = *from;
    report.m_to = *to;
    // The raw strings are kept so json() echoes the server's own text rather than a reformatted
    // time.
    report.m_fromText = root.value(QStringLiteral("from")).toString();
    report.m_toText = root.value(QStringLiteral("to")).toString();

    report.m_realm = realms.first().toObject();
    report.m_name = report.m_realm.value(QStringLiteral("name")).toString();
    report.m_group = report.m_realm.value(QStringLiteral("group")).toString();
    report.m_type = report.m_realm.value(QStringLiteral("type")).toString();
    report.m_summary = report.m_realm.value(QStringLiteral("summary")).toObject();
    if (report.m_name.isEmpty())
        return refuse(QStringLiteral("the realm has no name"));
    const std::optional<int> now = loadOf(report.m_realm.value(QStringLiteral("now")).toObject());
    if (!now)
        return refuse(QStringLiteral("the realm's state now is unreadable"));
    report.m_now = *now;

    // Starting at the window's start, previous makes each interval begin no earlier than the one
    // before ended. Overlaps are refused, gaps are allowed, and they later count as unknown time
    // in hourMark.
    qint64 previous = report.m_from;
    for (const QJsonValue &value : report.m_realm.value(QStringLiteral("intervals")).toArray()) {
        const QJsonObject object = value.toObject();
        const std::optional<qint64> start = timeOf(object.value(QStringLiteral("from")));
        const std::optional<qint64> end = timeOf(object.value(QStringLiteral("to")));
        const std::optional<int> load = loadOf(object);
        // An interval may not run past the window's end, so every hour drawn lies within the data
        // read.
        if (!start || !end || !load || *start < previous || *end <= *start || *end > report.m_to)
            return refuse(QStringLiteral("an interval is unreadable or out of order"));
        report.m_intervals.append({ *start, *end, *load });
        previous = *end;
    }
    return report;
}

QString HistoryReport::text(bool unicode) const
{
    // Unknown, down, then Low to Max (Queued) rising.
    const QStringList marks = unicode ? QStringList { QStringLiteral("\u00b7"), QStringLiteral("\u00d7"),
        QStringLiteral("\u2582"), QStringLiteral("\u2584"), QStringLiteral("\u2586"), QStringLiteral("\u2588") }
                                      : QStringList { QStringLiteral("."), QStringLiteral("X"), QStringLiteral("_"),
                                            QStringLiteral("-"), QStringLiteral("="), QStringLiteral("#") };
    // load + 1 puts Load::Down at the second mark and Low to Queued after it, with kUnknown taking
    // the first mark and kOutside a space.
    const auto mark = [&marks](int load) {
        return load == kOutside ? QStringLiteral(" ") : marks.at(load == kUnknown ? 0 : load + 1);
    };

    QString out;
    out += QCoreApplication::translate("HistoryReport", "%1 (%2, %3): %4 now", "realm (group, type): load")
               .arg(m_name, m_group, m_type, loadName(m_now))
        + QLatin1Char('\n');
    // The first arg call fills %1 to %9; the second fills the two placeholders left, %10 and %11.
    out += QCoreApplication::translate("HistoryReport",
               "Load by hour, UTC: %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 no record",
               "each mark is followed by the load it stands for")
               .arg(mark(Load::Low), StatusVocabulary::displayLoad(Load::Low), mark(Load::Medium),
                   StatusVocabulary::displayLoad(Load::Medium), mark(Load::High),
                   StatusVocabulary::displayLoad(Load::High), mark(Load::Queued),
                   StatusVocabulary::displayLoad(Load::Queued), mark(Load::Down))
               .arg(StatusVocabulary::displayLoad(Load::Down), mark(kUnknown))
        + QLatin1Char('\n');
    // The sixteen leading spaces match the date column and its two-space gap when the weekday is
    // three letters, so 00 sits above the first hour.
    out += QStringLiteral("                00    06    12    18\n");
    // One cursor for the whole grid: each hour resumes the interval scan where the previous hour
    // left it.
    qsizetype next = 0;
    // Floors m_from to UTC midnight, and also works before the epoch: 100000 gives 86400, and
    // -3600 gives -86400, because adding kDay before the second modulo keeps the remainder
    // non-negative.
    const qint64 firstDay = m_from - ((m_from % kDay) + kDay) % kDay;
    // A window ending exactly at midnight gets no row for the day that starts then.
    for (qint64 day = firstDay; day < m_to; day += kDay) {
        out += QDateTime::fromSecsSinceEpoch(day, QTimeZone::utc()).toString(QStringLiteral("ddd yyyy-MM-dd"));
        out += QLatin1String("  ");
        for (int hour = 0; hour < 24; ++hour)
            out += mark(hourMark(m_intervals, next, day + hour * kHour, m_from, m_to));
        out += QLatin1Char('\n');
    }

    // The summary's figures come from the server as given, not from the intervals; a missing field
    // reads as 0 and prints "0 min".
    const qint64 known = m_summary.value(QStringLiteral("knownSeconds")).toInteger();
    out += QCoreApplication::translate("HistoryReport", "Down %1 of %2 on record", "duration down, duration known")
               .arg(duration(m_summary.value(QStringLiteral("downSeconds")).toInteger()), duration(known));
    const QJsonObject shares = m_summary.value(QStringLiteral("loadShare")).toObject();
    // Each share is a fraction rounded to a whole percent; a load the summary leaves out shows 0%.
    for (int load = Load::Low; load <= Load::Queued; ++load) {
        // Keyed by the feed's word; shown in the user's.
        const QString key = StatusVocabulary::stringForLoad(Load::Code(load));
        out += QStringLiteral(", %1 %2%")
                   .arg(StatusVocabulary::displayLoad(Load::Code(load)))
                   .arg(qRound(shares.value(key).toDouble() * 100));
    }
    out += QLatin1Char('\n');
    // Printed only when the server lists any hours; each hour is zero-padded to two digits, as in
    // "Tue 07:00 (64%)".
    const QJsonArray queued = m_summary.value(QStringLiteral("usuallyQueued")).toArray();
    if (!queued.isEmpty()) {
        QStringList hours;
        for (const QJsonValue &value : queued) {
            const QJsonObject hour = value.toObject();
            hours.append(QStringLiteral("%1 %2:00 (%3%)")
                             .arg(hour.value(QStringLiteral("weekday")).toString())
                             .arg(hour.value(QStringLiteral("hour")).toInt(), 2, 10, QLatin1Char('0'))
                             .arg(qRound(hour.value(QStringLiteral("share")).toDouble() * 100)));
        }
        out += QCoreApplication::translate("HistoryReport", "Usually queued (UTC): %1")
                   .arg(hours.join(QStringLiteral(", ")))
            + QLatin1Char('\n');
    }
    return out;
}

// Keys of the same names in the realm record are overwritten by the inserted region and window;
// the result is one compact line.
QByteArray HistoryReport::json() const
{
    QJsonObject out = m_realm;
    out.insert(QStringLiteral("region"), m_region);
    out.insert(QStringLiteral("from"), m_fromText);
    out.insert(QStringLiteral("to"), m_toText);
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}
