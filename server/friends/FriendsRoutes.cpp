/*
 * Puts the friends service's XML-RPC endpoint and its help page on the router. A POST body goes to
 * FriendsMethods in one of two ways. The second handler answers from replyAtOnce when that can be
 * done without waiting. Otherwise it returns nullopt, and the blocking handler answers through
 * reply(), passing the client's address key and whether it takes gzip. responseOf turns either
 * reply into the same XML response, so a client cannot tell which path answered. A GET on the help
 * path returns the fixed HTML page.
 */
#include "server/friends/FriendsRoutes.h"

#include "server/friends/FriendsMethods.h"
#include "server/http/AddressKey.h"
#include "server/http/ContentCoding.h"
#include "server/http/HttpRouter.h"

namespace {

// Calls are a few hundred bytes; a full characters list a few kilobytes.
constexpr std::size_t maxCallBytes = 256 * 1024;

const char *const helpPage = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Tarnwick friends</title></head>
<body>
<h1>Tarnwick friends</h1>
<p>This server keeps the friends lists of Tarnwick, the realm status menu for World of Warcraft
players. In Tarnwick, open the Friends window, create an account with a user name, a password
and an e-mail address, and add friends by searching for their user names. Tarnwick then shows
in its menu which of your friends are signed in and which character they are playing.</p>
<h2>Who sees what</h2>
<p>Your status (signed in, playing) and your current character are shown only to friends you
have added back. Someone who adds you without being on your list sees you as not signed in and
without a character, in their friends list and in searches, so nobody can follow your play by
adding you. Your character list is shown, like your status, only to friends you have added back.
Your e-mail address is never shown to anyone.</p>
<p>When Tarnwick has not been heard from for three minutes (it asks every minute while signed
in), you are shown as not signed in.</p>
<h2>Passwords</h2>
<p>Tarnwick sends your password with every request, so use this service over https. The server
keeps only a salted argon2id hash of it.</p>
<p>The service answers XML-RPC calls at <code>/tarnwick/xmlrpc.php</code>.</p>
</body></html>
)";

// The body pointer is handed over as it is. The only choice made here is who marks the coding: the
// reply itself when it was gzipped in advance, or ContentCoding for the rest.
HttpResponse responseOf(const FriendsMethods::Reply &reply, const HttpRequest &request)
{
    HttpResponse response;
    response.contentType = "text/xml; charset=utf-8";
    response.body = reply.body;
    // The lists (allStatus, search, getCharacters) run to tens of kilobytes of repetitive XML
    // every minute per player; gzip takes them below a few percent of that.
    if (reply.gzipped) {
        // The body depends on Accept-Encoding, so Vary keeps a cache from giving this gzipped body
        // to a client that does not take gzip.
        response.headers.emplace_back("Vary", "Accept-Encoding");
        response.headers.emplace_back("Content-Encoding", "gzip");
    } else {
        // A body not gzipped in advance is left to ContentCoding, which reads the request's
        // Accept-Encoding itself.
        ContentCoding::applyTo(response, request);
    }
    return response;
}

} // namespace

void registerFriendsRoutes(HttpRouter &router, std::shared_ptr<FriendsMethods> methods)
{
    router.add(
        "POST", "/tarnwick/xmlrpc.php",
        [methods](const HttpRequest &request) {
            // Limits per address count an IPv6 client's whole /64.
            return responseOf(methods->reply(QByteArray::fromStdString(request.body),
                                  QString::fromStdString(AddressKey::of(request.remoteAddress)),
                                  ContentCoding::acceptsGzip(request.header("Accept-Encoding"))),
                request);
        },
        maxCallBytes, HttpRouter::Work::Blocking,
        // Most calls are polls answered from what is kept ready: those skip the pool.
        [methods](const HttpRequest &request) -> std::optional<HttpResponse> {
            // No address is passed here: replyAtOnce takes none, and it answers only calls whose
            // credentials are already remembered.
            const auto reply = methods->replyAtOnce(
                QByteArray::fromStdString(request.body), ContentCoding::acceptsGzip(request.header("Accept-Encoding")));
            // nullopt sends the call to the blocking handler, which answers it in full with
            // address limits.
            if (!reply)
                return std::nullopt;
            return responseOf(*reply, request);
        });
    router.add("GET", "/tarnwick/friends/",
        [](const HttpRequest &) { return HttpResponse::text(200, helpPage, "text/html; charset=utf-8"); });
}
