/*
 * Parses and writes the feed's "updated" time and formats times for the menu, using fixed English
 * weekday and month tables rather than the locale. parseUpdated walks the text with a Cursor that
 * consumes fields in order and gives up at the first mismatch. The writers index the same tables
 * with Qt's 1-based day of week and month. formatUpdated shifts a UTC moment by a minute offset
 * itself, while the menu formatters convert to a zone and let formatFields print the fields as the
 * value holds them.
 */
#include "protocol/FeedDate.h"

#include <array>
#include <cstdlib>

namespace {

// Index 0 is Monday, matching QDate::dayOfWeek() - 1 (Qt counts Monday as 1); name() returns the
// matched index, which parseUpdated reads but never checks against the date.
constexpr std::array<const char *, 7> kWeekdays = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
// Index 0 is January, so parseUpdated adds 1 to the matched index to get Qt's month number.
constexpr std::array<const char *, 12> kMonths
    = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

// A small cursor over the text; every reader returns false and leaves the result alone on a mismatch.
class Cursor {
public:
    explicit Cursor(const QString &text)
        : m_text(text)
    {
    }

    bool atEnd() const { return m_pos >= m_text.size(); }

    bool literal(QChar c)
    {
        if (atEnd() || m_text.at(m_pos) != c)
            return false;
        ++m_pos;
        return true;
    }

    void skipSpaces()
    {
        while (!atEnd() && m_text.at(m_pos) == QLatin1Char(' '))
            ++m_pos;
    }

    // Unlike skipSpaces this needs at least one space, so fields run together such as "4Dec" are
    // rejected.
    bool spaces()
    {
        const qsizetype start = m_pos;
        skipSpaces();
        return m_pos > start;
    }

    // minDigits..maxDigits ASCII digits.
    bool number(int minDigits, int maxDigits, int &value)
    {
        // At most four digits are ever asked for, so result cannot overflow. Example: "14:03" with
        // (2, 2) reads 1 and 4, stops at maxDigits and gives 14; "4 Dec" with (1, 2) stops at the
        // space after one digit and gives 4.
        int digits = 0;
        int result = 0;
        while (digits < maxDigits && !atEnd()) {
            const QChar c = m_text.at(m_pos);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                break;
            result = result * 10 + (c.unicode() - '0');
            ++digits;
            ++m_pos;
        }
        if (digits < minDigits)
            return false;
        value = result;
        return true;
    }

    // Takes the first entry whose text equals the next characters exactly, case and all; mid clips
    // at the end of the text, so a short tail matches nothing.
    template <size_t N> bool name(const std::array<const char *, N> &names, int &index)
    {
        for (size_t i = 0; i < N; ++i) {
            const QLatin1String candidate(names[i]);
            if (QStringView(m_text).mid(m_pos, candidate.size()) == candidate) {
                m_pos += candidate.size();
                index = int(i);
                return true;
            }
        }
        return false;
    }

private:
    // Only a reference, so the text must outlive the cursor; parseUpdated keeps both in one scope.
    const QString &m_text;
    qsizetype m_pos = 0;
};

QString pad(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Formats the fields as the value itself holds them; the caller has moved it into the zone to show.
QString formatFields(const QDateTime &shown)
{
    if (!shown.isValid())
        return {};
    const QDate date = shown.date();
    const QTime time = shown.time();
    // Hours 0 and 12 both show as 12: hour 0 gives "12 AM", hour 13 gives "01 PM".
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1, %2 %3, %4 %5:%6 %7")
        .arg(QLatin1String(kWeekdays[size_t(date.dayOfWeek() - 1)]), QLatin1String(kMonths[size_t(date.month() - 1)]),
            QString::number(date.day()), QString::number(date.year()), pad(hour12, 2), pad(time.minute(), 2),
            time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

} // namespace

namespace FeedDate {

QString formatUpdated(const QDateTime &when, int utcOffsetMinutes)
{
    // Moves the UTC clock fields by the offset instead of converting zones, so the fields read as
    // wall time there: 13:03 UTC with 60 gives 14:03, written with "+0100".
    const QDateTime shown = when.toUTC().addSecs(qint64(utcOffsetMinutes) * 60);
    const QDate date = shown.date();
    const QTime time = shown.time();
    // Sign and size are written apart: -90 gives "-", then "01" and "30".
    const int offset = std::abs(utcOffsetMinutes);
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 %8%9%10")
        .arg(QLatin1String(kWeekdays[size_t(date.dayOfWeek() - 1)]), QString::number(date.day()),
            QLatin1String(kMonths[size_t(date.month() - 1)]), pad(date.year(), 4), pad(time.hour(), 2),
            pad(time.minute(), 2), pad(time.second(), 2),
            utcOffsetMinutes < 0 ? QStringLiteral("-") : QStringLiteral("+"), pad(offset / 60, 2), pad(offset % 60, 2));
}

std::optional<QDateTime> parseUpdated(const QString &text)
{
    Cursor in(text);
    int weekday = 0, day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    int offsetHours = 0, offsetMinutes = 0;
    in.skipSpaces();
    if (!in.name(kWeekdays, weekday) || !in.literal(QLatin1Char(',')))
        return std::nullopt;
    in.skipSpaces();
    if (!in.number(1, 2, day) || !in.spaces() || !in.name(kMonths, month) || !in.spaces() || !in.number(4, 4, year)
        || !in.spaces())
        return std::nullopt;
    if (!in.number(2, 2, hour) || !in.literal(QLatin1Char(':')) || !in.number(2, 2, minute)
        || !in.literal(QLatin1Char(':')) || !in.number(2, 2, second) || !in.spaces())
        return std::nullopt;
    int sign = 1;
    if (in.literal(QLatin1Char('-')))
        sign = -1;
    else if (!in.literal(QLatin1Char('+')))
        return std::nullopt;
    // The offset is exactly four digits with no colon, as in "+0100"; "+01:00" fails at the
    // minutes.
    if (!in.number(2, 2, offsetHours) || !in.number(2, 2, offsetMinutes))
        return std::nullopt;
    // Trailing spaces are allowed; any other character after the offset rejects the text.
    in.skipSpaces();
    if (!in.atEnd() || offsetHours > 23 || offsetMinutes > 59)
        return std::nullopt;

    // QDate rejects days such as 31 Feb, and QTime rejects hour 24 or second 60.
    const QDate date(year, month + 1, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The offset goes in seconds: "-0130" gives -(3600 + 1800) = -5400.
    const QDateTime result(date, time, Qt::OffsetFromUTC, sign * (offsetHours * 3600 + offsetMinutes * 60));
    if (!result.isValid())
        return std::nullopt;
    return result;
}

QString formatForMenu(const QDateTime &when, const QTimeZone &zone)
{
    return formatFields(when.toTimeZone(zone));
}

QString formatForMenu(const QDateTime &when)
{
    return formatFields(when.toLocalTime());
}

} // namespace FeedDate
