/*
 * Helpers for the records of the friends service: a saturating atoi-style reader, conversion of
 * text statuses in decoded lists into numbers, the identifier list for updates, record builders
 * and menu titles.
 */
#include "core/friends/FriendRecords.h"

#include <algorithm>
#include <limits>

namespace FriendRecords {

// Examples: "  -42abc" gives -42; "abc" or "" gives 0; "99999999999" gives 2147483647;
// "-99999999999" gives -2147483648.
int atoiValue(const QString &text)
{
    qsizetype i = 0;
    const qsizetype size = text.size();
    // The white space isspace() knows in the C locale.
    while (i < size) {
        const char16_t c = text.at(i).unicode();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            break;
        ++i;
    }
    bool negative = false;
    if (i < size && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    // The limit is one past INT_MAX so that a negative value can reach INT_MIN exactly; clamping
    // at every digit keeps value * 10 far inside qint64.
    constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
    for (; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < '0' || c > '9')
            break;
        value = std::min(value * 10 + (c - '0'), limit);
    }
    if (negative)
        return int(-value);
    return int(std::min<qint64>(value, std::numeric_limits<int>::max()));
}

int statusValue(const QVariant &status)
{
    // Numbers go through toInt, so a double 2.0 gives 2 and an invalid status gives 0.
    if (status.typeId() == QMetaType::QString)
        return atoiValue(status.toString());
    return status.toInt();
}

void convertStatuses(QVariantList &entries)
{
    for (QVariant &item : entries) {
        // toMap returns a copy, so the changed entry is written back into the list; non-maps and
        // entries without a text status are left as they are.
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap entry = item.toMap();
        const auto status = entry.find(kStatus);
        if (status == entry.end() || status->typeId() != QMetaType::QString)
            continue;
        *status = atoiValue(status->toString());
        item = entry;
    }
}

QVariant withNumericStatuses(const QVariant &result)
{
    if (result.typeId() != QMetaType::QVariantList)
        return result;
    QVariantList entries = result.toList();
    convertStatuses(entries);
    return entries;
}

QVariantList friendIdentifiers(const QVariantList &friends)
{
    QVariantList ids;
    ids.reserve(friends.size());
    for (const QVariant &entry : friends)
        ids.append(atoiValue(entry.toMap().value(kId).toString()));
    return ids;
}

QVariantMap friendEntry(
    const QString &id, const QString &name, int status, const QVariant &currentChar, const QVariantList &children)
{
    return QVariantMap { { kId, id }, { kName, name }, { kStatus, status }, { kCurrentChar, currentChar },
        { kChildren, children } };
}

QVariantMap characterRecord(const QString &name, const QString &server)
{
    return QVariantMap { { kName, name }, { kServer, server } };
}

QString characterTitle(const QVariantMap &character)
{
    return character.value(kName).toString() + QLatin1String(" on ") + character.value(kServer).toString();
}

bool hasCurrentCharacter(const QVariantMap &entry)
{
    const QVariant currentChar = entry.value(kCurrentChar);
    // A missing key gives an invalid QVariant, and a present null value counts as no character as
    // well.
    return currentChar.isValid() && !currentChar.isNull();
}

QString friendItemTitle(const QVariantMap &entry)
{
    const QString name = entry.value(kName).toString();
    const int status = statusValue(entry.value(kStatus));
    // With name "N", status 2 and currentChar "C", the title is "N as C"; with status 1, or status
    // 2 without a character, it is just "N".
    if (status == SignedOut || status == SignedIn || !hasCurrentCharacter(entry))
        return name;
    return name + QLatin1String(" as ") + entry.value(kCurrentChar).toString();
}

} // namespace FriendRecords
