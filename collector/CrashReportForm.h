#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The fields of a crash report in the order they are sent.
using CrashReportFields = QList<QPair<QString, QString>>;

namespace CrashReportForm {

// "key=value" pairs joined with '&', each value escaped for an application/x-www-form-urlencoded
// body. Pure ASCII.
QByteArray formText(const CrashReportFields &fields);

// The log as shown and sent: everything before the first "PPC Thread State:".
QString trimmedLog(const QString &log);

} // namespace CrashReportForm
