#pragma once

// Each route set lives in its own source file and is registered from main(), after the port is
// bound and before the server accepts connections. To add one: write YourRoutes.cpp with a
// register function, declare it here, add the file to tw_server_routes in CMakeLists.txt and add
// one call to registerAllRoutes() in main.cpp.

#include "ServerOptions.h"

namespace httplib {
class Server;
}
class LiveFeedSource;

// "/tarnwick/{region}.xml" for each region: feed files, the demo generator, or the live source
// when one is given; "/tarnwick/status": where the feeds come from and how that source is doing.
void registerFeedRoutes(httplib::Server &server, const ServerOptions &options, LiveFeedSource *live = nullptr);
// "/updates/write.php": the update list, and the demo download page it points at.
void registerUpdateRoutes(httplib::Server &server, const ServerOptions &options);
// "/crash/post.php": crash reports kept in the data folder.
void registerCrashRoutes(httplib::Server &server, const ServerOptions &options);
