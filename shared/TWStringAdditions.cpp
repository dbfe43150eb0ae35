/*
 * Produces random names from a fixed 36-character alphabet seeded from the boot clock. Escapes
 * text for form bodies byte by byte over its UTF-8.
 */
#include "shared/TWStringAdditions.h"

#include <cstdlib>
#include <ctime>
#include <new>
#include <string>

namespace TWStringAdditions {

quint64 tickCount()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Seconds and nanoseconds are both scaled to sixtieths: 2.5 s gives 2*60 +
    // 500000000*60/1000000000 = 120 + 30 = 150.
    return quint64(now.tv_sec) * 60 + quint64(now.tv_nsec) * 60 / 1000000000;
}

QString randomStringOfLength(unsigned count)
{
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr long alphabetSize = sizeof(alphabet) - 1;

    // The seed is truncated to unsigned. Seeding comes before the zero check, so even a request
    // for no characters reseeds.
    srandom(static_cast<unsigned>(tickCount()));
    if (count == 0)
        return QStringLiteral("");

    std::string buffer;
    try {
        buffer.resize(count);
    } catch (const std::bad_alloc &) {
        return QString();
    }
    for (unsigned position = count; position > 0; --position)
        buffer[position - 1] = alphabet[random() % alphabetSize];
    return QString::fromLatin1(buffer.data(), qsizetype(buffer.size()));
}

QString stringByEncodingURLEscapes(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray escaped;
    escaped.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '_' || byte == '-';
        if (kept) {
            escaped.append(char(byte));
        } else if (byte == ' ') {
            escaped.append('+');
        } else {
            escaped.append('%');
            escaped.append(intToHex(byte >> 4));
            escaped.append(intToHex(byte & 0x0f));
        }
    }
    return QString::fromLatin1(escaped);
}

} // namespace TWStringAdditions

char intToHex(int value)
{
    value &= 0x0f;
    // For example, 11 gives 'b', and 26 is masked to 10, which gives 'a'.
    return value < 10 ? char('0' + value) : char('a' + (value - 10));
}
