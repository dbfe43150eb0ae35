#pragma once

// Each route set lives in its own source file and is registered from main(), after the port is
// bound and before the server accepts connections. To add one: write YourRoutes.cpp with a
// register function, declare it here, add the file to tw_server_routes in CMakeLists.txt and add
// one call to registerAllRoutes() in main.cpp.

#include "ServerOptions.h"

namespace httplib {
class Server;
}

// "/tarnwick/us.xml", "/tarnwick/eu.xml": feed files or the demo generator.
void registerFeedRoutes(httplib::Server &server, const ServerOptions &options);
// "/updates/write.php": the update list, and the demo download page it points at.
void registerUpdateRoutes(httplib::Server &server, const ServerOptions &options);
// "/crash/post.php": crash reports kept in the data folder.
void registerCrashRoutes(httplib::Server &server, const ServerOptions &options);
