#pragma once

// Each route set lives in its own source file and is registered from main(), after the port is
// bound and before the server accepts connections. To add one: write YourRoutes.cpp with a
// register function, declare it here, add the file to tw_server_routes in CMakeLists.txt and add
// one call to registerAllRoutes() in main.cpp. The rooms of their own declare theirs beside them:
// the feeds in server/feeds/FeedRoutes.h, the friends service in server/friends/FriendsRoutes.h,
// the history in server/history/HistoryRoutes.h.

#include "server/ServerOptions.h"

#include <memory>

class OperatorStore;
class HttpRouter;
// "/updates/write.php": the update list, each check recorded in the store (UpdateCheckLog), and the demo download
// page it points at.
void registerUpdateRoutes(HttpRouter &router, const ServerOptions &options, std::shared_ptr<OperatorStore> store);
// "/crash/post.php": crash reports kept in the store; refused with 503 without one (no store
// that outlives the process).
void registerCrashRoutes(HttpRouter &router, std::shared_ptr<OperatorStore> store);
