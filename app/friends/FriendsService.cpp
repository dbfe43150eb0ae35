/*
 * Builds the XML-RPC requests of the friends service and sends them through an FWXMLRPC client.
 * Each request holds the method name, a map of named parameters and a separate order list;
 * QVariantMap sorts its keys, so the order list keeps the arguments as username, password, then
 * the extra argument, if any. The static builders depend on nothing but their arguments and need
 * no client, and each instance method passes its builder's result to send with the target and
 * handler. allStatus and search wrap their handlers so that results pass through
 * FriendRecords::withNumericStatuses before the caller sees them.
 */
#include "app/friends/FriendsService.h"

#include "app/friends/FriendRecords.h"
#include "platform/MakerServer.h"

namespace {

const QString kUsername = QStringLiteral("username");
const QString kPassword = QStringLiteral("password");

// Shared by every builder; the extra parameter is optional.
FriendsRequest request(const QString &method, const QString &username, const QString &password,
    const QString &extraName = {}, const QVariant &extraValue = {})
{
    FriendsRequest out;
    out.method = method;
    out.parameters = { { kUsername, username }, { kPassword, password } };
    out.order = { kUsername, kPassword };
    // An empty extraName means no extra argument, and extraValue is then ignored.
    if (!extraName.isEmpty()) {
        out.parameters.insert(extraName, extraValue);
        out.order.append(extraName);
    }
    return out;
}

FWXMLRPC::Callback withNumericStatuses(FWXMLRPC::Callback handler)
{
    // The handler is moved into the wrapper; when it is null the converted result is not used.
    return [handler = std::move(handler)](const QVariant &result) {
        if (handler)
            handler(FriendRecords::withNumericStatuses(result));
    };
}

} // namespace

QString FriendsService::endpointPath()
{
    return QStringLiteral("/tarnwick/xmlrpc.php");
}

QUrl FriendsService::endpoint()
{
    // The fixed path is resolved by MakerServer::url.
    return MakerServer::url(endpointPath());
}

FriendsRequest FriendsService::allStatusRequest(const QString &username, const QString &password)
{
    return request(QStringLiteral("friends.allStatus"), username, password);
}

FriendsRequest FriendsService::updateStatusRequest(const QString &username, const QString &password, int status)
{
    FriendsRequest out
        = request(QStringLiteral("friends.updateStatus"), username, password, FriendRecords::kStatus, status);
    // A single space is sent as the current character after the status, giving the order username,
    // password, status, current character.
    out.parameters.insert(FriendRecords::kCurrentChar, QStringLiteral(" "));
    out.order.append(FriendRecords::kCurrentChar);
    return out;
}

FriendsRequest FriendsService::getCharactersRequest(const QString &username, const QString &password)
{
    return request(QStringLiteral("friends.getCharacters"), username, password);
}

FriendsRequest FriendsService::searchRequest(
    const QString &username, const QString &password, const QString &searchString)
{
    return request(QStringLiteral("friends.search"), username, password, QStringLiteral("searchString"), searchString);
}

FriendsRequest FriendsService::updateFriendsRequest(
    const QString &username, const QString &password, const QVariantList &friends)
{
    // The friends list is reduced to FriendRecords::friendIdentifiers before it is sent.
    return request(QStringLiteral("friends.updateFriends"), username, password, QStringLiteral("friends"),
        FriendRecords::friendIdentifiers(friends));
}

FriendsRequest FriendsService::createUserRequest(const QString &username, const QString &password, const QString &email)
{
    return request(QStringLiteral("friends.createUser"), username, password, QStringLiteral("email"), email);
}

FriendsRequest FriendsService::updateCharactersRequest(
    const QString &username, const QString &password, const QVariantList &characters)
{
    // Unlike updateFriends, the characters list is sent as given.
    return request(
        QStringLiteral("friends.updateCharacters"), username, password, QStringLiteral("characters"), characters);
}

FriendsRequest FriendsService::setCurrentCharacterRequest(
    const QString &username, const QString &password, const QString &characterTitle)
{
    return request(QStringLiteral("friends.setCurrentCharacter"), username, password,
        QStringLiteral("currentCharacter"), characterTitle);
}

FriendsService::FriendsService(FWXMLRPC *client)
    : m_client(client)
{
}

void FriendsService::send(const FriendsRequest &request, QObject *target, Handler handler)
{
    // The request is unpacked into the client call, with the order list passed beside the
    // parameter map.
    m_client->xmlrpcMethod(request.method, request.parameters, request.order, target, std::move(handler));
}

void FriendsService::allStatus(const QString &username, const QString &password, QObject *target, Handler handler)
{
    // Statuses in the result are made numeric before the handler runs.
    send(allStatusRequest(username, password), target, withNumericStatuses(std::move(handler)));
}

void FriendsService::updateStatus(
    const QString &username, const QString &password, int status, QObject *target, Handler handler)
{
    // The handler gets the raw result, without status conversion.
    send(updateStatusRequest(username, password, status), target, std::move(handler));
}

void FriendsService::getCharacters(const QString &username, const QString &password, QObject *target, Handler handler)
{
    send(getCharactersRequest(username, password), target, std::move(handler));
}

void FriendsService::search(
    const QString &username, const QString &password, const QString &searchString, QObject *target, Handler handler)
{
    // Search results get the same status conversion as allStatus.
    send(searchRequest(username, password, searchString), target, withNumericStatuses(std::move(handler)));
}

void FriendsService::updateFriends(
    const QString &username, const QString &password, const QVariantList &friends, QObject *target, Handler handler)
{
    send(updateFriendsRequest(username, password, friends), target, std::move(handler));
}

void FriendsService::createUser(
    const QString &username, const QString &password, const QString &email, QObject *target, Handler handler)
{
    send(createUserRequest(username, password, email), target, std::move(handler));
}

void FriendsService::updateCharacters(
    const QString &username, const QString &password, const QVariantList &characters, QObject *target, Handler handler)
{
    send(updateCharactersRequest(username, password, characters), target, std::move(handler));
}

void FriendsService::setCurrentCharacter(
    const QString &username, const QString &password, const QString &characterTitle, QObject *target, Handler handler)
{
    send(setCurrentCharacterRequest(username, password, characterTitle), target, std::move(handler));
}
