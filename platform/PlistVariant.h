#pragma once

#include <QByteArray>
#include <QVariant>
#include <optional>

// Conversion between property-list documents (XML or binary, via libplist) and QVariant trees.
// Mapping: integer <-> qint64 (unsigned values above INT64_MAX become quint64), real <-> double,
// boolean <-> bool, string <-> QString, data <-> QByteArray, date <-> QDateTime (UTC),
// array <-> QVariantList, dict <-> QVariantMap, UID <-> PlistUid.
namespace PlistVariant {

struct Uid {
    quint64 value = 0;
    bool operator==(const Uid &) const = default;
};

enum class Format { Xml, Binary };

// Parses XML or binary property-list bytes. Returns nullopt when the bytes are not a property list.
std::optional<QVariant> fromData(const QByteArray &bytes);
// Serialises a QVariant tree; values of types that have no property-list form are left out.
QByteArray toData(const QVariant &value, Format format);

} // namespace PlistVariant

Q_DECLARE_METATYPE(PlistVariant::Uid)
