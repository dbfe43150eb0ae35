/*
 * Converts property-list bytes to QVariant trees and back through libplist. fromData runs the
 * bytes past PlistStructureGuard and, for binary lists, a scan for UTF-16 strings holding U+0000,
 * before libplist parses anything. The parsed tree is then walked recursively by toVariant,
 * bounded by kMaxDepth. toData goes the other way: fromVariant builds a libplist tree, which is
 * serialised as XML or binary. PlistPtr frees each tree whichever way the function returns, and
 * every string or buffer a libplist getter hands out is freed here.
 */
#include "platform/PlistVariant.h"

#include "platform/PlistStructureGuard.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <memory>

Q_LOGGING_CATEGORY(lcPlist, "tarnwick.plist")

namespace PlistVariant {
namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kPlistEpochOffset = 978307200;
// Deeper trees than this are refused rather than walked, so hostile input cannot exhaust the stack.
constexpr int kMaxDepth = 256;

// Lets unique_ptr release a whole libplist tree with plist_free when the root goes out of scope.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Takes ownership of a C string from a libplist getter, copies it as UTF-8 and frees it; null
// gives a null QString.
QString takeString(char *raw)
{
    QString text = raw ? QString::fromUtf8(raw) : QString();
    std::free(raw);
    return text;
}

// The root is depth 0, so nesting past kMaxDepth gives nullopt. A child that fails to convert
// fails the whole result rather than leaving a partial tree.
std::optional<QVariant> toVariant(plist_t node, int depth)
{
    if (!node || depth > kMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // libplist keeps every integer unsigned; negative numbers arrive as their two's complement.
        return QVariant(static_cast<qint64>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING: {
        // Read through the pointer with its length: libplist's copying getter aborts the process
        // on a string whose length disagrees with its C length.
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        if (!text || std::strlen(text) != length)
            return std::nullopt;
        return QVariant(QString::fromUtf8(text, static_cast<qsizetype>(length)));
    }
    case PLIST_KEY: {
        char *raw = nullptr;
        plist_get_key_val(node, &raw);
        return QVariant(takeString(raw));
    }
    case PLIST_DATA: {
        char *raw = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        QByteArray bytes(raw, static_cast<qsizetype>(raw ? length : 0));
        std::free(raw);
        return QVariant(bytes);
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Example: sec 1, usec 500000 gives (1 + 978307200) * 1000 + 500 = 978307201500 ms. Any
        // part below a millisecond is dropped by the integer division.
        const qint64 msecs = (qint64(sec) + kPlistEpochOffset) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return QVariant::fromValue(Uid { value });
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i) {
            auto item = toVariant(plist_array_get_item(node, i), depth + 1);
            if (!item)
                return std::nullopt;
            list.append(*item);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        // With no iterator the dictionary converts to an empty map.
        if (!it)
            return QVariant(map);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null value ends the iteration; the key returned with it is freed too.
            if (!value) {
                std::free(key);
                break;
            }
            const QString name = takeString(key);
            auto converted = toVariant(value, depth + 1);
            if (!converted) {
                // Freed here because the std::free(it) after the loop is skipped on this path.
                std::free(it);
                return std::nullopt;
            }
            // A repeated key replaces the earlier value.
            map.insert(name, *converted);
        }
        std::free(it);
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

// Returns a new node for the caller to own, or nullptr for a type with no mapping or depth past
// kMaxDepth. Unlike toVariant, a child that yields nullptr is dropped from its array or dictionary
// instead of failing the tree.
plist_t fromVariant(const QVariant &value, int depth)
{
    if (depth > kMaxDepth)
        return nullptr;
    // Checked before the switch because Uid's custom metatype id matches none of its cases.
    if (value.canConvert<Uid>() && value.metaType() == QMetaType::fromType<Uid>())
        return plist_new_uid(value.value<Uid>().value);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        // Negative values are stored as their two's complement, so -1 becomes 0xFFFFFFFFFFFFFFFF,
        // which toVariant turns back into -1.
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    case QMetaType::QDateTime: {
        // Example: 2001-01-01 00:00:01.250 UTC gives msecs 1250, so sec 1 and usec 250000.
        const qint64 msecs = value.toDateTime().toMSecsSinceEpoch() - kPlistEpochOffset * 1000;
        return plist_new_date(static_cast<int32_t>(msecs / 1000), static_cast<int32_t>((msecs % 1000) * 1000));
    }
    case QMetaType::QStringList:
    // A QStringList comes through toList as string variants, so both types become arrays.
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant &item : value.toList()) {
            if (plist_t node = fromVariant(item, depth + 1))
                plist_array_append_item(array, node);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (plist_t node = fromVariant(it.value(), depth + 1))
                plist_dict_set_item(dict, it.key().toUtf8().constData(), node);
        }
        return dict;
    }
    default:
        return nullptr;
    }
}

} // namespace

namespace {

// A binary property list stores non-ASCII strings as UTF-16. libplist turns one with a U+0000
// inside into a string or dictionary key whose length disagrees with its C length, and its getters
// then abort the whole process on an assertion. Such a list is refused before libplist reads it.
// Only the objects of the offset table are looked at, the same ones libplist reads; a table that
// does not hold together is left for libplist to refuse.
bool binaryHasUtf16StringWithNul(const QByteArray &bytes)
{
    constexpr qsizetype trailerSize = 32;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 8 + trailerSize)
        return false;
    const auto bigEndian = [&](qsizetype at, int width) {
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | data[at + i];
        return value;
    };
    const unsigned char *trailer = data + size - trailerSize;
    const int offsetSize = trailer[6];
    // The trailer is read as BinaryWalk reads it: byte 6 is the offset width, bytes 8 to 15 the
    // object count, bytes 24 to 31 the table start.
    const quint64 objectCount = bigEndian(size - trailerSize + 8, 8);
    const quint64 tableOffset = bigEndian(size - trailerSize + 24, 8);
    const auto tableEnd = quint64(size - trailerSize);
    // A trailer that does not fit the document returns false, leaving the refusal to libplist.
    if (offsetSize < 1 || offsetSize > 8 || tableOffset > tableEnd
        || objectCount > (tableEnd - tableOffset) / quint64(offsetSize))
        return false;
    for (quint64 i = 0; i < objectCount; ++i) {
        // Entry i lies at tableOffset + i * offsetSize, inside the table by the check above.
        const quint64 offset = bigEndian(qsizetype(tableOffset + i * quint64(offsetSize)), offsetSize);
        // A high nibble of 6 marks a UTF-16 string; every other object is passed over.
        if (offset >= tableEnd || (data[offset] >> 4) != 0x6)
            continue;
        // The low nibble counts 16-bit units, with 15 meaning the count follows as an integer.
        quint64 units = data[offset] & 0x0f;
        quint64 at = offset + 1;
        if (units == 0x0f) {
            // The count follows as an integer object: marker 0x1N, then 2^N bytes.
            if (at >= tableEnd || (data[at] >> 4) != 0x1 || (data[at] & 0x0f) > 3)
                continue;
            const int width = 1 << (data[at] & 0x0f);
            if (at + 1 + quint64(width) > tableEnd)
                continue;
            units = bigEndian(qsizetype(at + 1), width);
            at += 1 + quint64(width);
        }
        // A string claiming more units than bytes remain before the table is skipped, so every
        // unit read below lies inside the object area.
        if (units > (tableEnd - at) / 2)
            continue;
        for (quint64 u = 0; u < units; ++u) {
            // Example: marker 0x62 followed by 00 41 00 00 has a zero second unit and returns
            // true.
            if (data[at + 2 * u] == 0 && data[at + 2 * u + 1] == 0)
                return true;
        }
    }
    return false;
}

} // namespace

// Gives nullopt for empty bytes, lengths past INT32_MAX, a refused shape, a UTF-16 string with
// U+0000, a failed parse or a node toVariant cannot convert.
std::optional<QVariant> fromData(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    // Checked before libplist sees the bytes: it parses and frees recursively, and copies a shared
    // binary object once for every reference to it.
    PlistStructureGuard::Limits limits;
    // The guard allows 256 levels, counting the outermost as one, while toVariant fails only past
    // depth 256 from 0, so an accepted tree is not cut off by toVariant's own bound.
    limits.maxDepth = kMaxDepth;
    const PlistStructureGuard::Result shape
        = PlistStructureGuard::check(bytes.constData(), static_cast<std::size_t>(bytes.size()), limits);
    if (!shape.acceptable()) {
        qCWarning(lcPlist).noquote() << "property list refused:" << QString::fromStdString(shape.reason);
        return std::nullopt;
    }
    plist_t raw = nullptr;
    const auto length = static_cast<uint32_t>(bytes.size());
    // libplist's own test picks the parser, and the NUL scan runs only on that branch.
    if (plist_is_binary(bytes.constData(), length)) {
        if (binaryHasUtf16StringWithNul(bytes))
            return std::nullopt;
        plist_from_bin(bytes.constData(), length, &raw);
    } else
        plist_from_xml(bytes.constData(), length, &raw);
    // Wrapped straight after parsing so the tree is freed whether or not conversion succeeds.
    PlistPtr root(raw);
    if (!root)
        return std::nullopt;
    return toVariant(root.get(), 0);
}

// Returns empty bytes when the root has no property-list form; nested values without one are
// simply left out. Each output buffer is released with its matching libplist free function.
QByteArray toData(const QVariant &value, Format format)
{
    PlistPtr root(fromVariant(value, 0));
    if (!root)
        return {};
    char *out = nullptr;
    uint32_t length = 0;
    if (format == Format::Binary) {
        plist_to_bin(root.get(), &out, &length);
        // A null buffer gives empty bytes instead of reading length bytes from null.
        QByteArray bytes(out, static_cast<qsizetype>(out ? length : 0));
        plist_to_bin_free(out);
        return bytes;
    }
    plist_to_xml(root.get(), &out, &length);
    QByteArray bytes(out, static_cast<qsizetype>(out ? length : 0));
    plist_to_xml_free(out);
    return bytes;
}

} // namespace PlistVariant
