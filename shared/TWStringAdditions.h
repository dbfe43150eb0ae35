#pragma once

#include <QString>

// Random names for the trash and escaping of form values. Both applications use them.
namespace TWStringAdditions {

// n characters from "0-9A-Z". Reseeds the process-wide random() generator from the boot tick count
// on every call, so two calls within the same sixtieth of a second give the same text.
// A null string when the work buffer cannot be allocated.
QString randomStringOfLength(unsigned count);

// The value escaped for an application/x-www-form-urlencoded body: letters, digits, '_' and '-'
// stay, a space becomes '+', every other UTF-8 byte becomes "%xx" with lower-case digits.
QString stringByEncodingURLEscapes(const QString &text);

// Sixtieths of a second since the system started (time spent suspended included).
quint64 tickCount();

} // namespace TWStringAdditions

// The lower-case hexadecimal digit of value (0 to 15; higher bits are ignored).
char intToHex(int value);
