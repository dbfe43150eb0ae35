#pragma once

#include <memory>

class FriendsMethods;
class HttpRouter;

// "/tarnwick/xmlrpc.php": the friends service; "/tarnwick/friends/": its help page.
void registerFriendsRoutes(HttpRouter &router, std::shared_ptr<FriendsMethods> methods);
