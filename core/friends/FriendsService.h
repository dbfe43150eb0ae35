#pragma once

#include "core/friends/FWXMLRPC.h"
#include "core/friends/FriendsRequest.h"

#include <QUrl>

// The eight methods of the friends service at "/tarnwick/xmlrpc.php" of the Tarnwick web service.
// Every method takes the account's user name and password first; the service checks them on
// each call. Method and parameter names and their order come from the method table in
// protocol/FriendsProtocol.h, which the server checks calls against. The request builders are
// public so callers can inspect or log what is sent; the call methods send through the given
// client and hand the result (or nil) to the handler.
class FriendsService {
public:
    using Handler = FWXMLRPC::Callback;

    static QString endpointPath();
    // The endpoint on the web service's base URL (the "ServerURL" setting or the built-in one).
    static QUrl endpoint();

    static FriendsRequest allStatusRequest(const QString &username, const QString &password);
    // currentChar is always a single space: the current character goes out only through
    // setCurrentCharacter.
    static FriendsRequest updateStatusRequest(const QString &username, const QString &password, int status);
    static FriendsRequest getCharactersRequest(const QString &username, const QString &password);
    static FriendsRequest searchRequest(const QString &username, const QString &password, const QString &searchString);
    // friends: the whole list of friend entries; their "id" texts are sent as integers.
    static FriendsRequest updateFriendsRequest(
        const QString &username, const QString &password, const QVariantList &friends);
    static FriendsRequest createUserRequest(const QString &username, const QString &password, const QString &email);
    // characters: the whole list of character records, sent as they are.
    static FriendsRequest updateCharactersRequest(
        const QString &username, const QString &password, const QVariantList &characters);
    static FriendsRequest setCurrentCharacterRequest(
        const QString &username, const QString &password, const QString &characterTitle);

    explicit FriendsService(FWXMLRPC *client);

    // Results of allStatus and search arrive with every text "status" already a number.
    void allStatus(const QString &username, const QString &password, QObject *target, Handler handler);
    void updateStatus(const QString &username, const QString &password, int status, QObject *target, Handler handler);
    void getCharacters(const QString &username, const QString &password, QObject *target, Handler handler);
    void search(const QString &username, const QString &password, const QString &searchString, QObject *target,
        Handler handler);
    void updateFriends(const QString &username, const QString &password, const QVariantList &friends, QObject *target,
        Handler handler);
    void createUser(
        const QString &username, const QString &password, const QString &email, QObject *target, Handler handler);
    void updateCharacters(const QString &username, const QString &password, const QVariantList &characters,
        QObject *target, Handler handler);
    void setCurrentCharacter(const QString &username, const QString &password, const QString &characterTitle,
        QObject *target, Handler handler);

    void send(const FriendsRequest &request, QObject *target, Handler handler);

private:
    FWXMLRPC *m_client;
};
