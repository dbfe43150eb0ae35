#pragma once

#include <QString>

// Escapes text for XML character data and attribute values.
QString xmlEscaped(const QString &text);
