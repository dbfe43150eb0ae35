/*
 * Registers two GET routes with httplib. The update check logs the client's host, version and
 * application parameters and answers with UpdateList's plist for the options. The second route
 * serves a fixed HTML download page at UpdateList::downloadPagePath().
 */
#include "Routes.h"
#include "ServerLog.h"
#include "UpdateList.h"

#include <httplib.h>

void registerUpdateRoutes(httplib::Server &server, const ServerOptions &options)
{
    // The lambda copies options, so the handler does not depend on the caller's object after
    // registration.
    server.Get("/updates/write.php", [options](const httplib::Request &request, httplib::Response &response) {
        // The query doubles as the maker's census of installed versions.
        qCInfo(lcServer).noquote() << "update check: host" << loggable(request.get_param_value("host")) << "version"
                                   << loggable(request.get_param_value("version")) << "application"
                                   << loggable(request.get_param_value("application"));
        const QByteArray body = UpdateList::answer(options);
        response.set_content(body.constData(), std::size_t(body.size()), "application/x-plist");
    });

    // The request is ignored, and every fetch gets the same page.
    server.Get(UpdateList::downloadPagePath().toStdString(), [](const httplib::Request &, httplib::Response &response) {
        response.set_content("<!DOCTYPE html>\n<html><head><title>Tarnwick</title></head>"
                             "<body><h1>Tarnwick</h1><p>The newest version of Tarnwick is "
                             "available from this server.</p></body></html>\n",
            "text/html; charset=utf-8");
    });
}
