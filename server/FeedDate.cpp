/*
 * Formats a time as the feed's date text at a given offset from UTC, using fixed English weekday
 * and month names instead of the locale's.
 */
#include "FeedDate.h"

#include <cstdlib>

QString formatFeedDate(const QDateTime &time, int utcOffsetMinutes)
{
    static const char *const weekdays[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    static const char *const months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    // Adds the offset to the UTC time so the fields read as local wall-clock time. With -330 the
    // sign is '-', 330/60 gives 05 and 330%60 gives 30, producing "-0530"; 0 gives "+0000".
    const QDateTime local = time.toUTC().addSecs(qint64(utcOffsetMinutes) * 60);
    const QDate date = local.date();
    const QTime clock = local.time();
    const int offset = std::abs(utcOffsetMinutes);
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 %8%9%10")
        .arg(QLatin1String(weekdays[date.dayOfWeek() - 1]))
        .arg(date.day())
        .arg(QLatin1String(months[date.month() - 1]))
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(clock.hour(), 2, 10, QLatin1Char('0'))
        .arg(clock.minute(), 2, 10, QLatin1Char('0'))
        .arg(clock.second(), 2, 10, QLatin1Char('0'))
        .arg(utcOffsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(offset / 60, 2, 10, QLatin1Char('0'))
        .arg(offset % 60, 2, 10, QLatin1Char('0'));
}
