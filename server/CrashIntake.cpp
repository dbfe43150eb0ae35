/*
 * Receives crash reports posted as form data and keeps each one as a JSON record in the shared
 * store under a unique name. It also imports a folder of older per-report JSON files into the
 * store, and lists what the store holds. The POST route decodes the body with parseForm, builds a
 * JSON object and retries keepCrashReport with fresh names until one is accepted.
 * importReportFolder sends each file through the same reportRecord mapping, and listReports only
 * reads the store.
 */
#include "server/CrashIntake.h"

#include "server/Routes.h"
#include "server/ServerLog.h"
#include "server/friends/FriendsStoreError.h"
#include "server/http/HttpRouter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace CrashIntake {

QString reportsDirectory(const ServerOptions &options)
{
    // Without a data folder the result is empty, and importReportFolder treats an empty path as
    // nothing to import and returns 0.
    return options.dataDir.isEmpty() ? QString() : QDir(options.dataDir).filePath(QStringLiteral("crash-reports"));
}

namespace {

FriendsStore::CrashReport reportRecord(const QString &name, const QJsonObject &report, const QString &json)
{
    // A missing or non-string key gives an empty string, so a file that was not a report object
    // yields a record with only its name and json set.
    const auto field = [&report](const char *key) { return report.value(QLatin1String(key)).toString(); };
    return { name, field("received"), field("application"), field("version"), field("email"), json };
}

} // namespace

int importReportFolder(const QString &directory, FriendsStore &store)
{
    const QDir folder(directory);
    if (directory.isEmpty() || !folder.exists())
        return 0;
    int imported = 0;
    // Cleared by any unreadable file, which keeps the folder from being renamed so that the next
    // start reads it again.
    bool complete = true;
    // Files are taken in name order; a folder holding no .json files still counts as complete and
    // is renamed.
    for (const QString &name : folder.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcServer).noquote() << "cannot read the crash report" << file.fileName() << "to import it";
            complete = false;
            continue;
        }
        const QByteArray bytes = file.readAll();
        // Text that is not a JSON object (an array, broken JSON, or an empty object) gives an
        // empty report here.
        const QJsonObject report = QJsonDocument::fromJson(bytes).object();
        // A file that is not a report object is still kept, as it stands, for the operator to read.
        const QString json
            = report.isEmpty() ? QString::fromUtf8(bytes) : QString::fromUtf8(QJsonDocument(report).toJson());
        // chopped(5) drops the five characters of the ".json" suffix, so "a.json" is kept under
        // the name "a".
        FriendsStore::CrashReport record = reportRecord(name.chopped(5), report, json);
        // A file without its own received time is dated by its modification time in UTC with
        // milliseconds, so each listed line still has a time.
        if (record.received.isEmpty())
            record.received = QFileInfo(file).lastModified().toUTC().toString(Qt::ISODateWithMs);
        // keepCrashReport returns false for a name the store already holds, so a second import
        // counts and keeps nothing twice.
        if (store.keepCrashReport(record))
            ++imported;
    }
    const QString done = directory + QStringLiteral(".imported");
    // Renamed only when every file was read and no earlier ".imported" folder is in the way;
    // otherwise the folder stays, and reading it again is harmless because known names are
    // refused.
    if (complete && !QFile::exists(done) && QDir().rename(directory, done))
        qCInfo(lcServer).noquote() << "crash reports imported into the store:" << imported << "; the files are kept in"
                                   << done;
    else
        qCWarning(lcServer).noquote() << "crash reports imported into the store:" << imported << "; the folder"
                                      << directory << "stays and is read again at the next start";
    return imported;
}

QStringList listReports(FriendsStore &store)
{
    QStringList lines;
    for (const FriendsStore::CrashReport &report : store.crashReports()) {
        // Empty values show as "-", so every line keeps five space-separated fields; other values
        // go through loggable.
        const auto field = [](const QString &value) {
            return value.isEmpty() ? QStringLiteral("-") : loggable(value.toStdString());
        };
        lines.append(QStringList { field(report.received), field(report.application), field(report.version),
            field(report.email), field(report.name) }
                         .join(QLatin1Char(' ')));
    }
    return lines;
}

QList<QPair<QString, QString>> parseForm(const QByteArray &body)
{
    // By hand: QByteArray::fromPercentEncoding turns a broken escape such as "%zz" into garbage.
    const auto decode = [](const QByteArray &part) {
        // The value of one hex digit in either case, or -1: 'B' and 'b' both give 11.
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
                // Only a '%' followed by two hex digits is decoded: "%41" gives 4*16+1 = 65, 'A'.
                // "%zz" or a '%' too close to the end stays as literal text, and bytes are turned
                // into UTF-8 only at the end, so "%C3%A9" forms one character.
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
        // Empty pieces, as in "a=1&&b=2" or after a trailing '&', are skipped; a piece without '='
        // becomes a key with an empty value.
        if (pair.isEmpty())
            continue;
        // Only the first '=' splits, so "k=a=b" gives the key "k" and the value "a=b".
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

// Named by the time it came in; the random part keeps two reports of the same millisecond (or of
// two servers sharing the store) apart.
QString newReportName(const QDateTime &received)
{
    const QString stamp = received.toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    // The stamp is year, month, day, 'T', the time with milliseconds and a literal 'Z', which
    // holds because the caller passes a UTC time. A hyphen and the first 12 of the UUID's 32 hex
    // digits follow.
    return QStringLiteral("%1-%2").arg(stamp, QUuid::createUuid().toString(QUuid::Id128).left(12));
}

} // namespace

void registerCrashRoutes(HttpRouter &router, std::shared_ptr<FriendsStore> store)
{
    router.add(
        "POST", "/crash/post.php",
        [store](const HttpRequest &request) {
            // Without a lasting store a report could only be thrown away; saying so lets the
            // collector keep offering to try again instead of losing it.
            if (!store) {
                qCWarning(lcServer) << "crash report refused: the server was started without --data or --database";
                return HttpResponse::text(503, "crash reports are not kept by this server\n");
            }

            QJsonObject report;
            // When a key repeats, its first value wins and later ones are dropped.
            for (const auto &[key, value] : CrashIntake::parseForm(QByteArray::fromStdString(request.body))) {
                if (!report.contains(key))
                    report.insert(key, value);
            }
            if (!report.contains(QStringLiteral("log"))) {
                qCWarning(lcServer) << "crash report refused: no log in the form";
                return HttpResponse::text(400, "no crash log in the form\n");
            }
            const QDateTime receivedAt = QDateTime::currentDateTimeUtc();
            // Inserted after the form is read, so the server's own time and the marker header
            // replace any "received" or "marker" field that the form sent.
            report.insert(QStringLiteral("received"), receivedAt.toString(Qt::ISODateWithMs));
            report.insert(QStringLiteral("marker"), QString::fromStdString(request.header("X-Tarnwick-Crash-Log")));

            const QString json = QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Indented));
            QString name;
            // A false return from keepCrashReport means the name is taken, so a fresh random name
            // is drawn and tried; a store error leaves the loop and is answered with 500.
            try {
                do
                    name = newReportName(receivedAt);
                while (!store->keepCrashReport(CrashIntake::reportRecord(name, report, json)));
            } catch (const FriendsStoreError &error) {
                qCCritical(lcServer).noquote() << "cannot keep a crash report:" << QString::fromLocal8Bit(error.what());
                return HttpResponse::text(500, "the crash report could not be kept\n");
            }
            qCInfo(lcServer).noquote() << "crash report kept as" << name << "from" << loggable(request.remoteAddress)
                                       << "application"
                                       << loggable(report.value(QStringLiteral("application")).toString().toStdString())
                                       << "version"
                                       << loggable(report.value(QStringLiteral("version")).toString().toStdString());
            return HttpResponse::text(200, "crash report received\n");
        },
        std::size_t(CrashIntake::maximumBodyBytes), HttpRouter::Work::Blocking);
}
