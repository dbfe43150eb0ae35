#pragma once

#include <QString>
#include <QVariant>

#include <vector>

// The methods of the friends service as they go over the wire: each method's name and its
// positional parameters, by name and type, in the order a call sends them. The client builds its
// calls from this table and the server checks every call it gets against it, so the two sides
// cannot drift apart.
class FriendsProtocol {
public:
    enum class Method {
        AllStatus,
        UpdateStatus,
        GetCharacters,
        Search,
        UpdateFriends,
        CreateUser,
        UpdateCharacters,
        SetCurrentCharacter,
    };

    // A parameter's value as XmlRpcDecoder hands it over.
    enum class Type {
        String,
        // An int, or an i8 whose value fits in 32 bits.
        Int,
        IntArray,
        StructArray,
    };

    struct Parameter {
        const char *name;
        Type type;
    };

    struct Signature {
        Method method;
        const char *name;
        std::vector<Parameter> parameters;
    };

    // Every method, in the order of Method.
    static const std::vector<Signature> &signatures();
    static const Signature &signature(Method method);
    // The method called that on the wire; nullptr when the service has none of that name.
    static const Signature *find(const QString &methodName);

    // Whether a decoded value is of that type (every element, for the arrays).
    static bool holds(const QVariant &value, Type type);

    // The members of a friend entry, the struct the answers that list friends hold one of per
    // friend: the account number as decimal text, the player's name, the presence (0 signed out,
    // 1 signed in, 2 playing), the title of the character being played or nil, and the characters
    // as records with at least a name.
    static constexpr char kFriendId[] = "id";
    static constexpr char kFriendName[] = "name";
    static constexpr char kFriendStatus[] = "status";
    static constexpr char kFriendCurrentChar[] = "currentChar";
    static constexpr char kFriendChildren[] = "children";
    // The members of a character record: in a friend's "children" the name alone (the character's
    // title), in the list updateCharacters sends the name and the realm.
    static constexpr char kCharacterName[] = "name";
    static constexpr char kCharacterServer[] = "server";
};
