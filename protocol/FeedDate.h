#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

// The two calendar formats of the realm status feed, with fixed English names: the system locale
// must never change how a feed is written, read or shown.
namespace FeedDate {

// Reads "%a, %e %b %Y %H:%M:%S %z", e.g. "Fri, 4 Dec 2026 14:03:00 +0100". Anything else gives
// nothing. The result keeps the feed's own offset from UTC.
std::optional<QDateTime> parseUpdated(const QString &text);
// Writes that format for the moment `when`, shown at `utcOffsetMinutes` from UTC.
QString formatUpdated(const QDateTime &when, int utcOffsetMinutes = 0);

// Writes "%a, %b %e, %Y %I:%M %p" (e.g. "Fri, Dec 4, 2026 02:03 PM") in the given zone.
QString formatForMenu(const QDateTime &when, const QTimeZone &zone);
// The same in the computer's time zone.
QString formatForMenu(const QDateTime &when);

} // namespace FeedDate
