#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "platform/PlistVariant.h"

// Reading and writing object graphs in the standard keyed-archive layout: a property list with
// "$archiver" "NSKeyedArchiver", "$version" 100000, the object table "$objects" ("$null" first),
// "$top" {"root": UID} and objects that point at each other and at their class entry by UID.
//
// Values as this module sees them:
//   QString                    a string object
//   QVariantList               an array object (NSMutableArray)
//   QVariantMap                a dictionary object (NSMutableDictionary), string keys
//   KeyedArchive::Object       any other class, with its keyed values
//   integers, reals, booleans, QByteArray: stored inline in the object that holds them
//   an invalid QVariant        nil ("$null")
namespace KeyedArchive {

struct Object {
    QString className;
    // The class chain as archived, most derived first (for example {"TWRules", "NSObject"}).
    QStringList classes;
    QVariantMap values;

    bool operator==(const Object &) const = default;
};

// The archive of a root object, as a binary property list (or XML when asked).
QByteArray archivedDataWithRootObject(const QVariant &root, PlistVariant::Format format = PlistVariant::Format::Binary);

// The root object of an archive (binary or XML property list). nullopt when the data is not an
// archive in the standard layout or refers to objects that do not exist, in a cycle, or nested
// deeper than any rule list needs; *error (when given) then says why.
std::optional<QVariant> unarchiveObjectWithData(const QByteArray &data, QString *error = nullptr);

} // namespace KeyedArchive

Q_DECLARE_METATYPE(KeyedArchive::Object)
