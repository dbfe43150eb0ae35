// The friends service's handling of a request body: decoding, parameter checks, sign-in and the
// methods themselves, over an in-memory store with one known account. Every input must give a
// methodResponse (result or fault), never a crash, a leak or a hang.
#include "friends/FriendsMethods.h"
#include "friends/SqliteFriendsStore.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

FriendsMethods &methods()
{
    static FriendsMethods *instance = [] {
        auto store = std::make_shared<SqliteFriendsStore>(QStringLiteral(":memory:"));
        FriendsMethods::Settings settings;
        settings.hashingCost = PasswordHasher::cheapestCost();
        settings.clock = [] { return qint64(1'800'000'000); };
        auto *made = new FriendsMethods(store, settings);
        made->call(QStringLiteral("friends.createUser"), { QStringLiteral("ann"), QStringLiteral("pw"), QString() });
        made->call(QStringLiteral("friends.createUser"), { QStringLiteral("bob"), QStringLiteral("pw"), QString() });
        return made;
    }();
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray answer = methods().answer(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!answer.contains("<methodResponse>"))
        std::abort();
    return 0;
}
