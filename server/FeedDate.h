#pragma once

#include <QDateTime>
#include <QString>

// The feed's calendar format "%a, %e %b %Y %H:%M:%S %z" with English names whatever the
// locale, the day without padding, and the offset as sign, hours and minutes.
QString formatFeedDate(const QDateTime &time, int utcOffsetMinutes = 0);
