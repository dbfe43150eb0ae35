/*
 * Builds the eight friends-service requests from the FriendsProtocol method table and sends them
 * through an FWXMLRPC client. Each static builder puts its arguments into a parameter map keyed by
 * the table's names, plus the order list the client sends them by. Each call method pairs a
 * builder with send; allStatus and search wrap their handler so that text statuses arrive as
 * numbers. The service holds no state but the client pointer, which it does not own and which must
 * be valid whenever a call is sent.
 */
#include "core/friends/FriendsService.h"

#include "core/friends/FriendRecords.h"
#include "platform/ServiceAddress.h"
#include "protocol/FriendsProtocol.h"

namespace {

// The parameters go out named and ordered as the method table has them; values holds them in
// that order.
FriendsRequest request(FriendsProtocol::Method method, const QVariantList &values)
{
    const FriendsProtocol::Signature &signature = FriendsProtocol::signature(method);
    // The assertion is checked only in debug builds; past the end of the list, values.value
    // returns an invalid QVariant instead of reading out of bounds.
    Q_ASSERT(values.size() == qsizetype(signature.parameters.size()));
    FriendsRequest out;
    out.method = QString::fromLatin1(signature.name);
    for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
        const QString name = QString::fromLatin1(signature.parameters[i].name);
        // The map and the order list receive the same name, so the client finds each value by the
        // order it sends them in.
        out.parameters.insert(name, values.value(qsizetype(i)));
        out.order.append(name);
    }
    return out;
}

FWXMLRPC::Callback withNumericStatuses(FWXMLRPC::Callback handler)
{
    // The conversion runs before the handler sees the result; a nil or non-list result passes
    // through unchanged, and an empty handler is never called.
    return [handler = std::move(handler)](const QVariant &result) {
        if (handler)
            handler(FriendRecords::withNumericStatuses(result));
    };
}

} // namespace

QString FriendsService::endpointPath()
{
    // ServiceAddress joins this path to the web service's base URL.
    return QStringLiteral("/tarnwick/xmlrpc.php");
}

QUrl FriendsService::endpoint()
{
    return ServiceAddress::url(endpointPath());
}

FriendsRequest FriendsService::allStatusRequest(const QString &username, const QString &password)
{
    return request(FriendsProtocol::Method::AllStatus, { username, password });
}

FriendsRequest FriendsService::updateStatusRequest(const QString &username, const QString &password, int status)
{
    return request(FriendsProtocol::Method::UpdateStatus, { username, password, status, QStringLiteral(" ") });
}

FriendsRequest FriendsService::getCharactersRequest(const QString &username, const QString &password)
{
    return request(FriendsProtocol::Method::GetCharacters, { username, password });
}

FriendsRequest FriendsService::searchRequest(
    const QString &username, const QString &password, const QString &searchString)
{
    return request(FriendsProtocol::Method::Search, { username, password, searchString });
}

FriendsRequest FriendsService::updateFriendsRequest(
    const QString &username, const QString &password, const QVariantList &friends)
{
    // The "id" texts become integers here, for example "17" becomes 17.
    return request(
        FriendsProtocol::Method::UpdateFriends, { username, password, FriendRecords::friendIdentifiers(friends) });
}

FriendsRequest FriendsService::createUserRequest(const QString &username, const QString &password, const QString &email)
{
    return request(FriendsProtocol::Method::CreateUser, { username, password, email });
}

FriendsRequest FriendsService::updateCharactersRequest(
    const QString &username, const QString &password, const QVariantList &characters)
{
    // Character records go out whole, including any extra members that the service sent with them.
    return request(FriendsProtocol::Method::UpdateCharacters, { username, password, characters });
}

FriendsRequest FriendsService::setCurrentCharacterRequest(
    const QString &username, const QString &password, const QString &characterTitle)
{
    return request(FriendsProtocol::Method::SetCurrentCharacter, { username, password, characterTitle });
}

FriendsService::FriendsService(FWXMLRPC *client)
    : m_client(client)
{
}

void FriendsService::send(const FriendsRequest &request, QObject *target, Handler handler)
{
    // The target guards the callback: the client skips it when the target is destroyed before the
    // call ends.
    m_client->xmlrpcMethod(request.method, request.parameters, request.order, target, std::move(handler));
}

void FriendsService::allStatus(const QString &username, const QString &password, QObject *target, Handler handler)
{
    // allStatus and search are the only methods whose answers carry friend entries with a status,
    // so only they get the converting wrapper.
    send(allStatusRequest(username, password), target, withNumericStatuses(std::move(handler)));
}

void FriendsService::updateStatus(
    const QString &username, const QString &password, int status, QObject *target, Handler handler)
{
    // The remaining methods hand the decoded result, or nil, to their handler unchanged.
    send(updateStatusRequest(username, password, status), target, std::move(handler));
}

void FriendsService::getCharacters(const QString &username, const QString &password, QObject *target, Handler handler)
{
    send(getCharactersRequest(username, password), target, std::move(handler));
}

void FriendsService::search(
    const QString &username, const QString &password, const QString &searchString, QObject *target, Handler handler)
{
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
