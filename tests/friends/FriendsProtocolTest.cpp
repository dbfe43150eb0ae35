// The friends method table, seen from both ends of the wire: what each request builder of the
// client sends, once encoded and decoded as the server decodes it, is a call the table accepts,
// and the table's type check takes exactly the values the server's parameter checks rely on.
#include "protocol/FriendsProtocol.h"
#include "core/friends/FriendRecords.h"
#include "core/friends/FriendsService.h"
#include "protocol/XmlRpcDecoder.h"
#include "protocol/XmlRpcEncoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using Method = FriendsProtocol::Method;
using Type = FriendsProtocol::Type;

// name labels the test, method is the table entry the request must match, and build produces the
// request with the client's builder.
struct BuilderCase {
    const char *name;
    Method method;
    std::function<FriendsRequest()> build;
};

// Shared credentials for every builder; their values never matter to the table.
const QString kUser = QStringLiteral("orvyn");
const QString kPassword = QStringLiteral("secret");

class RequestBuilder : public testing::TestWithParam<BuilderCase> { };

TEST_P(RequestBuilder, SendsACallTheServerTableAccepts)
{
    const FriendsRequest request = GetParam().build();
    const FriendsProtocol::Signature &signature = FriendsProtocol::signature(GetParam().method);
    // The request's method text is compared with the table's Latin-1 name, so a renamed builder or
    // a renamed table entry fails here first.
    EXPECT_EQ(request.method, QLatin1String(signature.name));

    // XML-RPC parameters are positional. The builder's order list must therefore equal the table's
    // parameter order, because the checks below pair decoded values with table entries by index.
    QStringList tableOrder;
    for (const FriendsProtocol::Parameter &parameter : signature.parameters)
        tableOrder.append(QLatin1String(parameter.name));
    ASSERT_EQ(request.order, tableOrder);

    // Values are laid out by the order list, the same way the client puts them on the wire.
    QVariantList values;
    for (const QString &name : request.order)
        values.append(request.parameters.value(name));
    QByteArray document;
    QString error;
    // Encoding and then decoding reproduces the values the server sees, so the type checks run on
    // decoded values and not on the client's originals.
    ASSERT_TRUE(XmlRpcEncoder::encodeRequest(request.method, values, &document, &error)) << error.toStdString();
    const XmlRpcRequest decoded = XmlRpcDecoder::decodeRequest(document);
    ASSERT_TRUE(decoded.isValid()) << decoded.error.toStdString();

    // The lookup uses the decoded name, which shows that the name survives the round trip and maps
    // back to the same table entry.
    const FriendsProtocol::Signature *found = FriendsProtocol::find(decoded.methodName);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->method, GetParam().method);
    ASSERT_EQ(decoded.params.size(), qsizetype(found->parameters.size()));
    for (std::size_t i = 0; i < found->parameters.size(); ++i)
        EXPECT_TRUE(FriendsProtocol::holds(decoded.params.at(qsizetype(i)), found->parameters[i].type))
            << "parameter " << found->parameters[i].name;
}

// There is one case per builder. updateFriends has a second case with an empty list, to check that
// zero entries still encode as an array.
INSTANTIATE_TEST_SUITE_P(EveryMethod, RequestBuilder,
    testing::Values(BuilderCase { "allStatus", Method::AllStatus,
                        [] { return FriendsService::allStatusRequest(kUser, kPassword); } },
        BuilderCase { "updateStatus", Method::UpdateStatus,
            [] { return FriendsService::updateStatusRequest(kUser, kPassword, 2); } },
        BuilderCase { "getCharacters", Method::GetCharacters,
            [] { return FriendsService::getCharactersRequest(kUser, kPassword); } },
        BuilderCase { "search", Method::Search,
            [] { return FriendsService::searchRequest(kUser, kPassword, QStringLiteral("Bran")); } },
        // The entries carry their "id" as text, as the server lists them; they go out as ints.
        BuilderCase { "updateFriends", Method::UpdateFriends,
            [] {
                // The second identifier exceeds the int range. The IntArray check rejects 64-bit
                // values beyond int, so this case passes only if the builder keeps each converted
                // identifier within int.
                return FriendsService::updateFriendsRequest(kUser, kPassword,
                    { FriendRecords::friendEntry(QStringLiteral("12"), QStringLiteral("Brannoc"), 2, QVariant()),
                        FriendRecords::friendEntry(
                            QStringLiteral("99999999999"), QStringLiteral("Vey"), 0, QVariant()) });
            } },
        BuilderCase { "updateFriendsEmpty", Method::UpdateFriends,
            [] { return FriendsService::updateFriendsRequest(kUser, kPassword, {}); } },
        BuilderCase { "createUser", Method::CreateUser,
            [] { return FriendsService::createUserRequest(kUser, kPassword, QStringLiteral("o@example.org")); } },
        BuilderCase { "updateCharacters", Method::UpdateCharacters,
            [] {
                return FriendsService::updateCharactersRequest(kUser, kPassword,
                    { FriendRecords::characterRecord(QStringLiteral("Orvyn"), QStringLiteral("Kaldun")) });
            } },
        BuilderCase { "setCurrentCharacter", Method::SetCurrentCharacter,
            [] {
                return FriendsService::setCurrentCharacterRequest(kUser, kPassword, QStringLiteral("Orvyn on Kaldun"));
            } }),
    [](const testing::TestParamInfo<BuilderCase> &info) { return std::string(info.param.name); });

// Every table entry is reachable both by its enum and by its exact wire name, and find returns the
// address of that entry inside signatures().
TEST(FriendsProtocol, EveryMethodIsFoundByItsWireNameOnly)
{
    for (const FriendsProtocol::Signature &signature : FriendsProtocol::signatures()) {
        EXPECT_EQ(FriendsProtocol::signature(signature.method).name, signature.name);
        EXPECT_EQ(FriendsProtocol::find(QLatin1String(signature.name)), &signature) << signature.name;
    }
    // Lookup is exact: an empty name, a bare prefix, a missing namespace, different letter case, a
    // trailing space and an unknown method all give nullptr.
    for (const char *name : { "", "friends.", "allStatus", "Friends.allStatus", "friends.allstatus",
             "friends.allStatus ", "system.listMethods" })
        EXPECT_EQ(FriendsProtocol::find(QLatin1String(name)), nullptr) << name;
}

// name labels the test, value is checked against type, and holds is the expected verdict.
struct HoldsCase {
    const char *name;
    QVariant value;
    Type type;
    bool holds;
};

class TypeCheck : public testing::TestWithParam<HoldsCase> { };

TEST_P(TypeCheck, TakesOnlyValuesOfTheType)
{
    EXPECT_EQ(FriendsProtocol::holds(GetParam().value, GetParam().type), GetParam().holds);
}

const QVariantMap kRecord { { QStringLiteral("name"), QStringLiteral("Orvyn") } };

// An Int parameter takes int values and 64-bit values inside the int range, but not text, double
// or bool. A String parameter takes any QString, including a null one, but not nil or bytes. Both
// array types take an empty list and reject a list with any element of the wrong kind, such as nil
// in a struct array or a 64-bit value beyond int in an int array.
INSTANTIATE_TEST_SUITE_P(Values, TypeCheck,
    testing::Values(HoldsCase { "stringIsString", QStringLiteral("x"), Type::String, true },
        HoldsCase { "emptyStringIsString", QString(), Type::String, true },
        HoldsCase { "nilIsNoString", QVariant(), Type::String, false },
        HoldsCase { "intIsNoString", 3, Type::String, false },
        HoldsCase { "bytesAreNoString", QByteArray("x"), Type::String, false },
        HoldsCase { "intIsInt", 3, Type::Int, true },
        HoldsCase { "smallI8IsInt", QVariant(qlonglong(-5)), Type::Int, true },
        HoldsCase { "i8AtIntMaxIsInt", QVariant(qlonglong(std::numeric_limits<int>::max())), Type::Int, true },
        HoldsCase { "i8BeyondIntIsNoInt", QVariant(qlonglong(std::numeric_limits<int>::max()) + 1), Type::Int, false },
        HoldsCase { "i8BelowIntIsNoInt", QVariant(qlonglong(std::numeric_limits<int>::min()) - 1), Type::Int, false },
        HoldsCase { "numericTextIsNoInt", QStringLiteral("3"), Type::Int, false },
        HoldsCase { "doubleIsNoInt", 3.0, Type::Int, false }, HoldsCase { "boolIsNoInt", true, Type::Int, false },
        HoldsCase { "emptyListIsIntArray", QVariantList(), Type::IntArray, true },
        HoldsCase { "intsAreIntArray", QVariantList { 1, QVariant(qlonglong(2)) }, Type::IntArray, true },
        HoldsCase { "textInIntArray", QVariantList { 1, QStringLiteral("2") }, Type::IntArray, false },
        HoldsCase { "wideI8InIntArray", QVariantList { QVariant(qlonglong(1) << 40) }, Type::IntArray, false },
        HoldsCase { "structIsNoArray", kRecord, Type::IntArray, false },
        HoldsCase { "emptyListIsStructArray", QVariantList(), Type::StructArray, true },
        HoldsCase { "structsAreStructArray", QVariantList { kRecord, QVariantMap() }, Type::StructArray, true },
        HoldsCase { "intInStructArray", QVariantList { kRecord, 1 }, Type::StructArray, false },
        HoldsCase { "nilInStructArray", QVariantList { QVariant() }, Type::StructArray, false },
        HoldsCase { "intsAreNoStructArray", QVariantList { 1 }, Type::StructArray, false }),
    [](const testing::TestParamInfo<HoldsCase> &info) { return std::string(info.param.name); });

} // namespace
