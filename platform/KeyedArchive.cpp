/*
 * Converts between a tree of Qt values and the keyed-archive property-list layout, in both
 * directions. Encoder flattens the tree into one object table. Slot 0 holds "$null", equal strings
 * share one slot, each class name gets one entry, and every object is replaced by a UID pointing
 * into the table. Decoder goes the other way from the root UID: it caches each decoded slot,
 * rejects cycles and nesting past kMaxDepth, and keeps the first error it meets. The two public
 * functions wrap these with PlistVariant, which turns the property list into bytes and back.
 */
#include "platform/KeyedArchive.h"

#include <QHash>
#include <QSet>

namespace KeyedArchive {
namespace {

const QString kArchiver = QStringLiteral("NSKeyedArchiver");
constexpr qint64 kVersion = 100000;
// Rule lists nest three levels deep; anything much deeper is hostile or not ours.
constexpr int kMaxDepth = 64;

const QString kNull = QStringLiteral("$null");
const QString kClass = QStringLiteral("$class");
const QString kClassName = QStringLiteral("$classname");
const QString kClasses = QStringLiteral("$classes");
const QString kObjects = QStringLiteral("NS.objects");
const QString kKeys = QStringLiteral("NS.keys");
const QString kString = QStringLiteral("NS.string");

// True for the types that become objects of their own in the table: strings, lists, maps and
// Object. Any other value can be stored inline inside the object that holds it.
bool isArchiveObjectType(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QVariantMap:
        return true;
    default:
        return value.metaType() == QMetaType::fromType<Object>();
    }
}

class Encoder {
public:
    // Each Encoder serves one archive, because the table starts empty here and gets "$null" as
    // slot 0 so that UID 0 means nil. A valid root therefore always lands in slot 1, and an
    // invalid root is recorded as UID 0.
    QVariantMap archive(const QVariant &root)
    {
        m_objects.append(kNull);
        const quint64 rootUid = encode(root, 0);
        QVariantMap top;
        top.insert(QStringLiteral("root"), uid(rootUid));
        QVariantMap plist;
        plist.insert(QStringLiteral("$archiver"), kArchiver);
        plist.insert(QStringLiteral("$version"), kVersion);
        plist.insert(QStringLiteral("$top"), top);
        plist.insert(QStringLiteral("$objects"), m_objects);
        return plist;
    }

private:
    static QVariant uid(quint64 value) { return QVariant::fromValue(PlistVariant::Uid { value }); }

    // Appends an empty placeholder and returns its index; with three entries already in the table,
    // the new slot is 3. Callers fill the slot later, which lets a container claim its index
    // before its children are written.
    quint64 reserve()
    {
        m_objects.append(QVariant());
        return quint64(m_objects.size() - 1);
    }

    // Class entries are shared by name. The first call writes the entry, and later calls with the
    // same name return that index even if they pass a different chain. An empty chain is archived
    // as {name, "NSObject"}.
    quint64 classUid(const QString &name, const QStringList &chain)
    {
        if (auto it = m_classes.constFind(name); it != m_classes.cend())
            return it.value();
        QVariantMap entry;
        entry.insert(kClassName, name);
        entry.insert(kClasses, chain.isEmpty() ? QStringList { name, QStringLiteral("NSObject") } : chain);
        const quint64 index = reserve();
        m_objects[qsizetype(index)] = entry;
        m_classes.insert(name, index);
        return index;
    }

    // A value held by an object: numbers and the like sit inline, everything else is a reference.
    QVariant member(const QVariant &value, int depth)
    {
        // An invalid value also goes through encode, which returns 0, so nil is written as a
        // reference to "$null". Integers, reals, booleans and data come back unchanged and sit
        // inline.
        if (!value.isValid() || isArchiveObjectType(value))
            return uid(encode(value, depth));
        return value;
    }

    quint64 encode(const QVariant &value, int depth)
    {
        // Past kMaxDepth the subtree is written as nil rather than refused, so archiving always
        // yields a table.
        if (!value.isValid() || depth > kMaxDepth)
            return 0;
        const int type = value.metaType().id();
        if (type == QMetaType::QString) {
            const QString text = value.toString();
            // Equal strings share one slot: archiving ["a", "a"] writes "a" once, and both list
            // items point at it.
            if (auto it = m_strings.constFind(text); it != m_strings.cend())
                return it.value();
            const quint64 index = reserve();
            m_objects[qsizetype(index)] = text;
            m_strings.insert(text, index);
            return index;
        }
        // The slot is taken before any child is encoded, so a parent always has a lower index than
        // its members and its class. For example, archiving the list ["x"] gives $null 0, the list
        // 1, "x" 2 and the NSMutableArray class entry 3.
        const quint64 index = reserve();
        QVariantMap entry;
        if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
            QVariantList refs;
            for (const QVariant &item : value.toList())
                refs.append(uid(encode(item, depth + 1)));
            entry.insert(kObjects, refs);
            entry.insert(kClass,
                uid(classUid(QStringLiteral("NSMutableArray"),
                    { QStringLiteral("NSMutableArray"), QStringLiteral("NSArray"), QStringLiteral("NSObject") })));
        } else if (type == QMetaType::QVariantMap) {
            QVariantList keys;
            QVariantList objects;
            const QVariantMap map = value.toMap();
            // QVariantMap walks its keys in sorted order, so NS.keys and NS.objects line up item
            // by item and equal maps give equal output. Each key is written as a string object.
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                keys.append(uid(encode(it.key(), depth + 1)));
                objects.append(uid(encode(it.value(), depth + 1)));
            }
            entry.insert(kKeys, keys);
            entry.insert(kObjects, objects);
            entry.insert(kClass,
                uid(classUid(QStringLiteral("NSMutableDictionary"),
                    { QStringLiteral("NSMutableDictionary"), QStringLiteral("NSDictionary"),
                        QStringLiteral("NSObject") })));
        } else if (value.metaType() == QMetaType::fromType<Object>()) {
            const Object object = value.value<Object>();
            // Object values go through member, so numbers stay inline while strings, lists, maps,
            // nested objects and nil become references.
            for (auto it = object.values.cbegin(); it != object.values.cend(); ++it)
                entry.insert(it.key(), member(it.value(), depth + 1));
            entry.insert(kClass, uid(classUid(object.className, object.classes)));
        } else {
            // A bare number or data as an object of its own (an element of an array).
            m_objects[qsizetype(index)] = value;
            return index;
        }
        m_objects[qsizetype(index)] = entry;
        return index;
    }

    QVariantList m_objects;
    QHash<QString, quint64> m_strings;
    QHash<QString, quint64> m_classes;
};

// A reference is a UID in binary property lists and a {"CF$UID": n} dictionary in XML ones.
std::optional<quint64> referenceOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<PlistVariant::Uid>())
        return value.value<PlistVariant::Uid>().value;
    if (value.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    if (map.size() != 1)
        return std::nullopt;
    // The XML form must be a one-key dictionary whose "CF$UID" is a non-negative LongLong.
    // {"CF$UID": 3} gives 3, while a second key or a negative number means the map is not a
    // reference.
    const QVariant number = map.value(QStringLiteral("CF$UID"));
    if (number.metaType().id() != QMetaType::LongLong || number.toLongLong() < 0)
        return std::nullopt;
    return quint64(number.toLongLong());
}

class Decoder {
public:
    // Takes the table by value; one Decoder decodes one archive, and its cache and error belong to
    // that archive.
    explicit Decoder(QVariantList objects)
        : m_objects(std::move(objects))
    {
    }

    std::optional<QVariant> object(quint64 index, int depth)
    {
        // UID 0 is nil whatever slot 0 holds, and it is answered before the depth and bounds
        // checks.
        if (index == 0)
            return QVariant();
        if (depth > kMaxDepth)
            return fail(QStringLiteral("objects nested too deeply"));
        if (index >= quint64(m_objects.size()))
            return fail(QStringLiteral("reference %1 outside the object table").arg(index));
        // A slot reached twice, such as a string shared by several objects, is decoded once and
        // served from the cache afterwards. Failed slots are never cached.
        if (auto it = m_done.constFind(index); it != m_done.cend())
            return it.value();
        // A slot still being decoded further up the chain means a cycle, such as an array whose
        // NS.objects holds its own UID.
        if (m_inProgress.contains(index))
            return fail(QStringLiteral("object %1 refers to itself").arg(index));
        m_inProgress.insert(index);
        auto result = decodeEntry(m_objects.at(qsizetype(index)), depth);
        m_inProgress.remove(index);
        if (result)
            m_done.insert(index, *result);
        return result;
    }

    std::optional<QVariant> fail(const QString &why)
    {
        // Only the first message is kept, which names the point where decoding first went wrong;
        // the callers it travels back through mostly just return nullopt.
        if (m_error.isEmpty())
            m_error = why;
        return std::nullopt;
    }

    QString error() const { return m_error; }

private:
    std::optional<QVariant> member(const QVariant &value, int depth)
    {
        // A value of a plain object is either a reference, decoded one level deeper, or an inline
        // value.
        if (auto ref = referenceOf(value))
            return object(*ref, depth + 1);
        switch (value.metaType().id()) {
        // Inline lists are decoded item by item, so they may mix inline values and references; one
        // bad item fails the whole list.
        case QMetaType::QVariantList: {
            QVariantList items;
            for (const QVariant &item : value.toList()) {
                auto decoded = member(item, depth + 1);
                if (!decoded)
                    return std::nullopt;
                items.append(*decoded);
            }
            return QVariant(items);
        }
        case QMetaType::QVariantMap:
            // referenceOf has already ruled this map out as a reference, and dictionaries are
            // accepted only as objects in the table.
            return fail(QStringLiteral("a dictionary where a value or reference belongs"));
        default:
            return value;
        }
    }

    // Reads NS.objects or NS.keys. The key must hold a list and every item must be a reference;
    // decoding stops at the first item that fails.
    std::optional<QVariantList> references(const QVariantMap &entry, const QString &key, int depth)
    {
        const QVariant list = entry.value(key);
        if (list.metaType().id() != QMetaType::QVariantList) {
            fail(QStringLiteral("\"%1\" is not a list").arg(key));
            return std::nullopt;
        }
        QVariantList items;
        for (const QVariant &item : list.toList()) {
            const auto ref = referenceOf(item);
            if (!ref) {
                fail(QStringLiteral("\"%1\" holds something that is not a reference").arg(key));
                return std::nullopt;
            }
            auto decoded = object(*ref, depth + 1);
            if (!decoded)
                return std::nullopt;
            items.append(*decoded);
        }
        return items;
    }

    std::optional<QVariant> decodeEntry(const QVariant &entry, int depth)
    {
        // A table slot may hold a plain value or an object dictionary, but a bare list has no
        // meaning there.
        if (entry.metaType().id() == QMetaType::QVariantList)
            return fail(QStringLiteral("a bare list in the object table"));
        if (entry.metaType().id() != QMetaType::QVariantMap)
            return entry; // strings, numbers, data and dates stand for themselves
        // A slot holding only {"CF$UID": n} would make one slot stand for another, so it is
        // refused.
        if (referenceOf(entry))
            return fail(QStringLiteral("a reference in place of an object"));
        const QVariantMap map = entry.toMap();
        const auto classRef = referenceOf(map.value(kClass));
        if (!classRef)
            return fail(QStringLiteral("an object without a class reference"));
        // Class UID 0 would point at "$null", so it is refused like any index past the end.
        if (*classRef == 0 || *classRef >= quint64(m_objects.size()))
            return fail(QStringLiteral("class reference %1 outside the object table").arg(*classRef));
        const QVariant classEntry = m_objects.at(qsizetype(*classRef));
        const QVariantMap classMap = classEntry.toMap();
        const QVariant name = classMap.value(kClassName);
        // toMap of a non-map gives an empty map, so a class entry of the wrong type also fails
        // here, through its missing name.
        if (classEntry.metaType().id() != QMetaType::QVariantMap || name.metaType().id() != QMetaType::QString)
            return fail(QStringLiteral("class entry %1 has no class name").arg(*classRef));
        Object object;
        object.className = name.toString();
        // Non-string items in the class chain are skipped, not refused.
        for (const QVariant &item : classMap.value(kClasses).toList()) {
            if (item.metaType().id() == QMetaType::QString)
                object.classes.append(item.toString());
        }

        const QString &cls = object.className;
        // Arrays, strings and dictionaries come back as plain QVariantList, QString and
        // QVariantMap, the types Encoder writes them from. Any other class becomes an Object.
        if (cls == QLatin1String("NSArray") || cls == QLatin1String("NSMutableArray")) {
            auto items = references(map, kObjects, depth);
            return items ? std::optional<QVariant>(QVariant(*items)) : std::nullopt;
        }
        if (cls == QLatin1String("NSString") || cls == QLatin1String("NSMutableString")) {
            const QVariant text = map.value(kString);
            if (text.metaType().id() != QMetaType::QString)
                return fail(QStringLiteral("a string object without text"));
            return text;
        }
        if (cls == QLatin1String("NSDictionary") || cls == QLatin1String("NSMutableDictionary")) {
            auto keys = references(map, kKeys, depth);
            if (!keys)
                return std::nullopt;
            auto values = references(map, kObjects, depth);
            if (!values)
                return std::nullopt;
            if (keys->size() != values->size())
                return fail(QStringLiteral("a dictionary with unequal key and value counts"));
            QVariantMap result;
            for (qsizetype i = 0; i < keys->size(); ++i) {
                if (keys->at(i).metaType().id() != QMetaType::QString)
                    return fail(QStringLiteral("a dictionary key that is not a string"));
                // Should two keys decode to the same string, the later value replaces the earlier
                // one.
                result.insert(keys->at(i).toString(), values->at(i));
            }
            return QVariant(result);
        }
        // Every key but "$class" becomes a value of the Object. Each is decoded through member at
        // this depth, and member adds one level for each reference it follows.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.key() == kClass)
                continue;
            auto decoded = member(it.value(), depth);
            if (!decoded)
                return std::nullopt;
            object.values.insert(it.key(), *decoded);
        }
        return QVariant::fromValue(object);
    }

    QVariantList m_objects;
    QHash<quint64, QVariant> m_done;
    QSet<quint64> m_inProgress;
    QString m_error;
};

std::optional<QVariant> refuse(QString *error, const QString &why)
{
    // *error is set only when the caller passed a place for it.
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

QByteArray archivedDataWithRootObject(const QVariant &root, PlistVariant::Format format)
{
    Encoder encoder;
    return PlistVariant::toData(encoder.archive(root), format);
}

std::optional<QVariant> unarchiveObjectWithData(const QByteArray &data, QString *error)
{
    // The envelope is checked step by step before any object is decoded. It must be a property
    // list with a dictionary at the top, "$archiver" equal to NSKeyedArchiver, a list "$objects",
    // a dictionary "$top" and a reference under "root". "$version" is not checked.
    const auto plist = PlistVariant::fromData(data);
    if (!plist)
        return refuse(error, QStringLiteral("not a property list"));
    if (plist->metaType().id() != QMetaType::QVariantMap)
        return refuse(error, QStringLiteral("not a dictionary at the top"));
    const QVariantMap archive = plist->toMap();
    const QVariant archiver = archive.value(QStringLiteral("$archiver"));
    if (archiver.metaType().id() != QMetaType::QString || archiver.toString() != kArchiver)
        return refuse(error, QStringLiteral("not a keyed archive"));
    const QVariant objects = archive.value(QStringLiteral("$objects"));
    if (objects.metaType().id() != QMetaType::QVariantList)
        return refuse(error, QStringLiteral("no object table"));
    const QVariant top = archive.value(QStringLiteral("$top"));
    if (top.metaType().id() != QMetaType::QVariantMap)
        return refuse(error, QStringLiteral("no top entry"));
    const auto rootRef = referenceOf(top.toMap().value(QStringLiteral("root")));
    if (!rootRef)
        return refuse(error, QStringLiteral("no root reference"));

    // Decoding starts from the root at depth 0; on failure the decoder's first message is what
    // reaches *error.
    Decoder decoder(objects.toList());
    auto root = decoder.object(*rootRef, 0);
    if (!root)
        return refuse(error, decoder.error());
    return root;
}

} // namespace KeyedArchive
