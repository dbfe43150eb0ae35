#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

// Readable failure messages for Qt strings. Every test file of this folder includes this header
// before comparing strings, so all of them print the same way.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << "{\n  " << list.join(QStringLiteral("\n  ")).toStdString() << "\n}";
}
