// The friends service's handling of a request body: decoding, parameter checks, sign-in and the
// methods themselves, over an in-memory store with one known account. Every input must give a
// methodResponse (result or fault), never a crash, a leak or a hang.
#include "server/friends/FriendsMethods.h"
#include "server/friends/SqliteFriendsStore.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<FriendsMethods> freshService()
{
    auto store = std::make_shared<SqliteFriendsStore>(QStringLiteral(":memory:"));
    FriendsMethods::Settings settings;
    settings.hashingCost = PasswordHasher::cheapestCost();
    settings.clock = [] { return qint64(1'800'000'000); };
    auto service = std::make_unique<FriendsMethods>(store, settings);
    service->call(QStringLiteral("friends.createUser"), { QStringLiteral("ann"), QStringLiteral("pw"), QString() });
    service->call(QStringLiteral("friends.createUser"), { QStringLiteral("bob"), QStringLiteral("pw"), QString() });
    return service;
}

// Inputs that create accounts make the store grow; starting afresh now and then keeps a long run
// within its memory limit.
FriendsMethods &methods()
{
    static std::unique_ptr<FriendsMethods> service;
    static int runs = 0;
    if (!service || ++runs % 20000 == 0)
        service = freshService();
    return *service;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray answer = methods().answer(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!answer.contains("<methodResponse>"))
        std::abort();
    return 0;
}
