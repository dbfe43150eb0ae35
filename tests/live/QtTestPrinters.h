#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <ostream>

// Readable failure messages for the Qt values these tests compare.

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << "{\n  " << list.join(QStringLiteral("\n  ")).toStdString() << "\n}";
}

inline void PrintTo(const QDateTime &time, std::ostream *out)
{
    *out << time.toString(Qt::ISODateWithMs).toStdString();
}
