/*
 * Converts between QDateTime and the fixed 29-character HTTP date text, using the English day and
 * month names from the tables below rather than any locale. format always writes the time in UTC;
 * parse accepts only that exact layout and returns a default-constructed QDateTime on any
 * mismatch.
 */
#include "server/http/HttpDate.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::array<const char *, 7> weekdays { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
constexpr std::array<const char *, 12> months { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
    "Nov", "Dec" };

} // namespace

namespace HttpDate {

std::string format(const QDateTime &time)
{
    const QDateTime utc = time.toUTC();
    const QDate date = utc.date();
    const QTime clock = utc.time();
    char text[40];
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so subtracting one indexes weekdays, which
    // starts at Mon.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", weekdays.at(date.dayOfWeek() - 1),
        date.day(), months.at(date.month() - 1), date.year(), clock.hour(), clock.minute(), clock.second());
    return text;
}

QDateTime parse(const std::string &text)
{
    // Fixed offsets follow "Sun, 06 Nov 1994 08:49:37 GMT": the day is at 5, the month at 8, the
    // year at 12 and the time at 17, 20 and 23. The weekday name is never checked.
    if (text.size() != 29 || text.compare(3, 2, ", ") != 0 || text.compare(25, 4, " GMT") != 0)
        return {};
    const auto number = [&text](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            // A non-digit turns the field into -1, which makes a day, hour, minute or second out
            // of range for the validity check below.
            if (text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    int month = 0;
    for (std::size_t i = 0; i < months.size(); ++i) {
        if (text.compare(8, 3, months[i]) == 0)
            month = int(i) + 1;
    }
    // The month search runs first; this line then rejects an unknown month or a misplaced
    // separator.
    if (month == 0 || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':')
        return {};
    const QDate date(number(12, 4), month, number(5, 2));
    const QTime clock(number(17, 2), number(20, 2), number(23, 2));
    if (!date.isValid() || !clock.isValid())
        return {};
    return QDateTime(date, clock, Qt::UTC);
}

} // namespace HttpDate
