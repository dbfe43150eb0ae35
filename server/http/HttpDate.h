#pragma once

#include <QDateTime>
#include <string>

// The HTTP date format (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT") with fixed English names.
namespace HttpDate {

std::string format(const QDateTime &time);
// Invalid unless the text is an IMF-fixdate.
QDateTime parse(const std::string &text);

} // namespace HttpDate
