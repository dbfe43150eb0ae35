/*
 * Holds the friends service's method table as one static vector built on first use, looked up by
 * the Method enum's value or by the name on the wire. holds() checks a decoded QVariant against a
 * parameter type. The table's order must follow the Method enum, because signature() indexes it by
 * the enum value.
 */
#include "protocol/FriendsProtocol.h"

#include <QLatin1String>

namespace {

// An i8 counts only if a round trip through int leaves it unchanged: 2147483647 passes, while
// 2147483648 comes back as a different number and fails.
bool isInt(const QVariant &value)
{
    const int type = value.typeId();
    return type == QMetaType::Int
        || (type == QMetaType::LongLong && value.toLongLong() == qint64(int(value.toLongLong())));
}

} // namespace

const std::vector<FriendsProtocol::Signature> &FriendsProtocol::signatures()
{
    using enum Type;
    // Every call carries the account's name and password first.
    static const std::vector<Signature> all = {
        { Method::AllStatus, "friends.allStatus", { { "username", String }, { "password", String } } },
        { Method::UpdateStatus, "friends.updateStatus",
            { { "username", String }, { "password", String }, { "status", Int }, { "currentChar", String } } },
        { Method::GetCharacters, "friends.getCharacters", { { "username", String }, { "password", String } } },
        { Method::Search, "friends.search",
            { { "username", String }, { "password", String }, { "searchString", String } } },
        { Method::UpdateFriends, "friends.updateFriends",
            { { "username", String }, { "password", String }, { "friends", IntArray } } },
        { Method::CreateUser, "friends.createUser",
            { { "username", String }, { "password", String }, { "email", String } } },
        { Method::UpdateCharacters, "friends.updateCharacters",
            { { "username", String }, { "password", String }, { "characters", StructArray } } },
        { Method::SetCurrentCharacter, "friends.setCurrentCharacter",
            { { "username", String }, { "password", String }, { "currentCharacter", String } } },
    };
    return all;
}

const FriendsProtocol::Signature &FriendsProtocol::signature(Method method)
{
    // at() throws std::out_of_range for a value past the table instead of reading beyond it.
    return signatures().at(std::size_t(method));
}

const FriendsProtocol::Signature *FriendsProtocol::find(const QString &methodName)
{
    for (const Signature &candidate : signatures()) {
        // A linear search over the eight entries; the comparison is exact and case-sensitive.
        if (methodName == QLatin1String(candidate.name))
            return &candidate;
    }
    return nullptr;
}

bool FriendsProtocol::holds(const QVariant &value, Type type)
{
    switch (type) {
    case Type::String:
        return value.typeId() == QMetaType::QString;
    case Type::Int:
        return isInt(value);
    case Type::IntArray:
    case Type::StructArray:
        // An empty list passes for both array types, since the loop below never runs.
        if (value.typeId() != QMetaType::QVariantList)
            return false;
        for (const QVariant &item : value.toList()) {
            if (type == Type::IntArray ? !isInt(item) : item.typeId() != QMetaType::QVariantMap)
                return false;
        }
        return true;
    }
    // Reached only for a value outside the enum's named cases.
    return false;
}
