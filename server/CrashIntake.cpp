#include "server/CrashIntake.h"

#include "server/Routes.h"
#include "server/ServerLog.h"
#include "server/http/HttpRouter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

namespace CrashIntake {

QString reportsDirectory(const ServerOptions &options)
{
    return options.dataDir.isEmpty() ? QString() : QDir(options.dataDir).filePath(QStringLiteral("crash-reports"));
}

QStringList listReports(const QString &directory)
{
    QStringList lines;
    const QDir folder(directory);
    for (const QString &name : folder.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        const QJsonObject report = file.open(QIODevice::ReadOnly)
            ? QJsonDocument::fromJson(file.read(maximumBodyBytes * 4)).object()
            : QJsonObject();
        const auto field = [&report](const char *key) {
            const QString value = report.value(QLatin1String(key)).toString();
            return value.isEmpty() ? QStringLiteral("-") : loggable(value.toStdString());
        };
        lines.append(
            QStringList { field("received"), field("application"), field("version"), field("email"), name }.join(
                QLatin1Char(' ')));
    }
    return lines;
}

QList<QPair<QString, QString>> parseForm(const QByteArray &body)
{
    // By hand: QByteArray::fromPercentEncoding turns a broken escape such as "%zz" into garbage.
    const auto decode = [](const QByteArray &part) {
        const auto hexValue = [](char c) {
            return c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'  ? c - 'a' + 10
                : c >= 'A' && c <= 'F'  ? c - 'A' + 10
                                        : -1;
        };
        QByteArray bytes;
        bytes.reserve(part.size());
        for (qsizetype i = 0; i < part.size(); ++i) {
            const char c = part.at(i);
            if (c == '+') {
                bytes.append(' ');
            } else if (c == '%' && i + 2 < part.size() && hexValue(part.at(i + 1)) >= 0
                && hexValue(part.at(i + 2)) >= 0) {
                bytes.append(char(hexValue(part.at(i + 1)) * 16 + hexValue(part.at(i + 2))));
                i += 2;
            } else {
                bytes.append(c);
            }
        }
        return QString::fromUtf8(bytes);
    };
    QList<QPair<QString, QString>> pairs;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            pairs.append({ decode(pair), QString() });
        else
            pairs.append({ decode(pair.left(equals)), decode(pair.mid(equals + 1)) });
    }
    return pairs;
}

} // namespace CrashIntake

namespace {

// One file per report, named by the time it came in; the random part keeps two reports of the
// same millisecond (or of two servers sharing the folder) apart.
QString newReportPath(const QString &directory, const QDateTime &received)
{
    const QString stamp = received.toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    for (;;) {
        const QString random = QUuid::createUuid().toString(QUuid::Id128).left(12);
        const QString path = QDir(directory).filePath(QStringLiteral("%1-%2.json").arg(stamp, random));
        if (!QFile::exists(path))
            return path;
    }
}

bool keepReport(const QString &path, const QJsonObject &report)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The report may carry the sender's e-mail address.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(report).toJson(QJsonDocument::Indented));
    return file.commit();
}

} // namespace

void registerCrashRoutes(HttpRouter &router, const ServerOptions &options)
{
    const QString directory = CrashIntake::reportsDirectory(options);
    router.add(
        "POST", "/crash/post.php",
        [directory](const HttpRequest &request) {
            // Without a data folder a report could only be thrown away; saying so lets the collector
            // keep offering to try again instead of losing it.
            if (directory.isEmpty()) {
                qCWarning(lcServer) << "crash report refused: the server was started without --data";
                return HttpResponse::text(503, "crash reports are not kept by this server\n");
            }

            QJsonObject report;
            for (const auto &[key, value] : CrashIntake::parseForm(QByteArray::fromStdString(request.body))) {
                if (!report.contains(key))
                    report.insert(key, value);
            }
            if (!report.contains(QStringLiteral("log"))) {
                qCWarning(lcServer) << "crash report refused: no log in the form";
                return HttpResponse::text(400, "no crash log in the form\n");
            }
            const QDateTime receivedAt = QDateTime::currentDateTimeUtc();
            report.insert(QStringLiteral("received"), receivedAt.toString(Qt::ISODateWithMs));
            report.insert(QStringLiteral("marker"), QString::fromStdString(request.header("X-Tarnwick-Crash-Log")));

            const QString path = QDir().mkpath(directory) ? newReportPath(directory, receivedAt) : QString();
            if (path.isEmpty() || !keepReport(path, report)) {
                qCCritical(lcServer).noquote() << "cannot keep a crash report in" << directory;
                return HttpResponse::text(500, "the crash report could not be kept\n");
            }
            qCInfo(lcServer).noquote() << "crash report kept as" << QDir(directory).relativeFilePath(path) << "from"
                                       << loggable(request.remoteAddress) << "application"
                                       << loggable(report.value(QStringLiteral("application")).toString().toStdString())
                                       << "version"
                                       << loggable(report.value(QStringLiteral("version")).toString().toStdString());
            return HttpResponse::text(200, "crash report received\n");
        },
        std::size_t(CrashIntake::maximumBodyBytes), HttpRouter::Work::Blocking);
}
