#include "server/http/HttpRouter.h"
#include "server/http/ServerLog.h"
#include "server/operator/CrashIntake.h"
#include "server/operator/OperatorRoutes.h"
#include "server/operator/OperatorStore.h"
#include "server/operator/UpdateCheckLog.h"
#include "server/operator/UpdateList.h"
#include "server/store/StoreError.h"

#include <QDateTime>

void registerUpdateRoutes(HttpRouter &router, const ServerOptions &options, std::shared_ptr<OperatorStore> store)
{
    const auto census = store ? std::make_shared<UpdateCheckLog>(store) : nullptr;
    router.add(
        "GET", "/updates/write.php",
        [options, census](const HttpRequest &request) {
            // The query doubles as the service's census of installed versions.
            QString host, version, application;
            for (const auto &[key, value] : CrashIntake::parseForm(QByteArray::fromStdString(request.query))) {
                QString *field = key == QStringLiteral("host") ? &host
                    : key == QStringLiteral("version")         ? &version
                    : key == QStringLiteral("application")     ? &application
                                                               : nullptr;
                if (field && field->isNull())
                    *field = value.isNull() ? QStringLiteral("") : value;
            }
            // A HEAD asks whether the list is there, not for it: no client checked for updates.
            const bool check = request.method != "HEAD";
            if (check)
                qCInfo(lcServer).noquote()
                    << "update check: host" << loggable(host.toStdString()) << "version"
                    << loggable(version.toStdString()) << "application" << loggable(application.toStdString());
            // The census is the service's, the answer the client's: it is written after the answer,
            // and a store that fails costs the record, never the answer. Its fields are kept short
            // and the address only to its network (see deploy/README.md).
            if (census && check) {
                const auto shortField = [](const QString &value) { return value.left(64); };
                census->recordLater({ QDateTime::currentSecsSinceEpoch(), shortField(host), shortField(version),
                    shortField(application), UpdateCheckLog::networkOf(request.remoteAddress) });
            }
            const QByteArray body = UpdateList::answer(options);
            HttpResponse response;
            response.contentType = "application/x-plist";
            response.body = std::make_shared<const std::string>(body.toStdString());
            return response;
        },
        HttpRouter::smallBodyBytes, HttpRouter::Work::Blocking);

    router.add("GET", UpdateList::downloadPagePath().toStdString(), [](const HttpRequest &) {
        return HttpResponse::text(200,
            "<!DOCTYPE html>\n<html><head><title>Tarnwick</title></head>"
            "<body><h1>Tarnwick</h1><p>The newest version of Tarnwick is "
            "available from this server.</p></body></html>\n",
            "text/html; charset=utf-8");
    });
}
