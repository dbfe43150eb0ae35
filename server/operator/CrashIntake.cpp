/*
 * Takes crash reports into the operator store by two paths: a folder of JSON files from earlier
 * servers, imported at start, and the POST route. The route limits each address, reads the
 * urlencoded form field by field within per-field byte bounds, and keeps one JSON record under a
 * fresh name. Form decoding is done by hand so that broken escapes pass through unchanged and a
 * cut never splits a UTF-8 character. After each kept report the route prunes the store by age,
 * count and size; a StoreError becomes a 500 when keeping and only a warning when pruning.
 */
#include "server/operator/CrashIntake.h"

#include "server/http/AddressKey.h"
#include "server/http/HttpRouter.h"
#include "server/http/ServerLog.h"
#include "server/http/TokenBuckets.h"
#include "server/operator/OperatorRoutes.h"
#include "server/store/StoreError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <iterator>

namespace CrashIntake {

QString reportsDirectory(const ServerOptions &options)
{
    // Empty when no data folder is set, which importReportFolder treats as nothing to import.
    return options.dataDir.isEmpty() ? QString() : QDir(options.dataDir).filePath(QStringLiteral("crash-reports"));
}

namespace {

OperatorStore::CrashReport reportRecord(const QString &name, const QJsonObject &report, const QString &json)
{
    // A missing or non-string key gives an empty string, so a file lacking received gets it filled
    // in by the caller.
    const auto field = [&report](const char *key) { return report.value(QLatin1String(key)).toString(); };
    // source stays at its empty default here; the post route sets it afterwards, while imported
    // files have no known sender.
    return { name, field("received"), field("application"), field("version"), field("email"), json };
}

} // namespace

int importReportFolder(const QString &directory, OperatorStore &store)
{
    const QDir folder(directory);
    // A missing folder is not a failure: nothing is imported and nothing is renamed.
    if (directory.isEmpty() || !folder.exists())
        return 0;
    int imported = 0;
    // Cleared by any unreadable file; only a complete pass lets the folder be renamed.
    bool complete = true;
    for (const QString &name : folder.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcServer).noquote() << "cannot read the crash report" << file.fileName() << "to import it";
            complete = false;
            continue;
        }
        const QByteArray bytes = file.readAll();
        // Invalid JSON gives a null document and object() of a non-object is empty, so both take
        // the raw-bytes branch below, as does a literal {}.
        const QJsonObject report = QJsonDocument::fromJson(bytes).object();
        // A file that is not a report object is still kept, as it stands, for the operator to read.
        const QString json
            = report.isEmpty() ? QString::fromUtf8(bytes) : QString::fromUtf8(QJsonDocument(report).toJson());
        // chopped(5) strips the ".json" the filter guarantees, so "a.json" is kept under the name
        // "a".
        OperatorStore::CrashReport record = reportRecord(name.chopped(5), report, json);
        if (record.received.isEmpty())
            record.received = QFileInfo(file).lastModified().toUTC().toString(Qt::ISODateWithMs);
        // A name already kept returns false and is not counted, which makes a second import of the
        // same folder harmless.
        if (store.keepCrashReport(record))
            ++imported;
    }
    const QString done = directory + QStringLiteral(".imported");
    // An unreadable file, an existing .imported target or a failed rename all fall to the warning
    // and leave the folder for the next start.
    if (complete && !QFile::exists(done) && QDir().rename(directory, done))
        qCInfo(lcServer).noquote() << "crash reports imported into the store:" << imported << "; the files are kept in"
                                   << done;
    else
        qCWarning(lcServer).noquote() << "crash reports imported into the store:" << imported << "; the folder"
                                      << directory << "stays and is read again at the next start";
    return imported;
}

QStringList listReports(OperatorStore &store)
{
    QStringList lines;
    for (const OperatorStore::CrashReport &report : store.crashReports()) {
        const auto field = [](const QString &value) {
            // An empty value prints as "-" so no column vanishes from the line; others pass
            // through loggable to escape control characters.
            return value.isEmpty() ? QStringLiteral("-") : loggable(value.toStdString());
        };
        lines.append(QStringList { field(report.received), field(report.application), field(report.version),
            field(report.email), field(report.name) }
                         .join(QLatin1Char(' ')));
    }
    return lines;
}

namespace {

int hexValue(char c)
{
    // -1 marks a byte that is not a hex digit, which decodeFormPart takes as a broken escape.
    return c >= '0' && c <= '9' ? c - '0'
        : c >= 'a' && c <= 'f'  ? c - 'a' + 10
        : c >= 'A' && c <= 'F'  ? c - 'A' + 10
                                : -1;
}

// By hand: QByteArray::fromPercentEncoding turns a broken escape such as "%zz" into garbage. At
// most limit bytes come out; *cut tells whether more would have.
QByteArray decodeFormPart(QByteArrayView part, qsizetype limit = -1, bool *cut = nullptr)
{
    QByteArray bytes;
    // Decoding never grows the text, since an escape turns three input bytes into one, so the
    // smaller of input size and limit is enough.
    bytes.reserve(limit >= 0 ? std::min(part.size(), limit) : part.size());
    qsizetype i = 0;
    for (; i < part.size() && (limit < 0 || bytes.size() < limit); ++i) {
        const char c = part.at(i);
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%' && i + 2 < part.size() && hexValue(part.at(i + 1)) >= 0 && hexValue(part.at(i + 2)) >= 0) {
            bytes.append(char(hexValue(part.at(i + 1)) * 16 + hexValue(part.at(i + 2))));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    if (cut)
        *cut = i < part.size();
    return bytes;
}

// Drops a character that a cut split, so the kept text ends on a whole one.
void dropSplitCharacter(QByteArray &bytes)
{
    // Walks back over at most four bytes, the longest UTF-8 sequence, skipping continuation bytes
    // (10xxxxxx) until a lead byte is found.
    for (qsizetype back = 1; back <= 4 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes.at(bytes.size() - back));
        if ((c & 0xC0) == 0x80)
            continue;
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // back counts the lead and the bytes after it: a text ending E2 82 reaches the three-byte
        // lead E2 at back 2, so both bytes go, while E2 82 AC is whole and stays.
        if (length > back)
            bytes.truncate(bytes.size() - back);
        return;
    }
}

} // namespace

QList<QPair<QString, QString>> parseForm(const QByteArray &body)
{
    const auto decode = [](const QByteArray &part) { return QString::fromUtf8(decodeFormPart(part)); };
    QList<QPair<QString, QString>> pairs;
    // Unlike readCrashForm this keeps no bounds; empty pieces from "&&" or a trailing & are
    // skipped, and repeated keys are all kept in order.
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        // Only the first = splits, so "a=b=c" gives ("a", "b=c") and "flag" gives ("flag", "").
        if (equals < 0)
            pairs.append({ decode(pair), QString() });
        else
            pairs.append({ decode(pair.left(equals)), decode(pair.mid(equals + 1)) });
    }
    return pairs;
}

std::optional<CrashForm> readCrashForm(const QByteArray &body, QString *error)
{
    struct Field {
        const char *key;
        // The CrashForm member this field fills, so one loop serves all five fields.
        QString CrashForm::*value;
        qsizetype limit;
    };
    // Order matters: hasLog below reads seen[2], the slot of "log".
    static const Field fields[] = {
        { "email", &CrashForm::email, maximumEmailBytes },
        { "desc", &CrashForm::desc, maximumDescBytes },
        { "log", &CrashForm::log, maximumLogBytes },
        { "application", &CrashForm::application, maximumNameBytes },
        { "version", &CrashForm::version, maximumNameBytes },
    };
    CrashForm form;
    // One flag per table entry, so a repeated key keeps its first value and its later values are
    // never decoded.
    bool seen[std::size(fields)] = {};
    int pairs = 0;
    const QByteArrayView all(body);
    // The <= reads the piece after the final &; an empty body yields one empty piece and ends.
    for (qsizetype start = 0; start <= all.size();) {
        qsizetype end = all.indexOf('&', start);
        if (end < 0)
            end = all.size();
        const QByteArrayView pair = all.sliced(start, end - start);
        start = end + 1;
        if (pair.isEmpty())
            continue;
        // Every non-empty piece counts, known or not, so a body of many unknown pairs is refused
        // rather than scanned.
        if (++pairs > maximumFormPairs) {
            *error = QStringLiteral("more than %1 fields in the form").arg(maximumFormPairs);
            return std::nullopt;
        }
        qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            equals = pair.size();
        // Every known key is short; a longer one is not worth decoding.
        const QByteArrayView rawKey = pair.first(equals);
        // 48 raw bytes is sixteen bytes each written as a %XX escape; a key beyond that cannot
        // match any of the five names.
        if (rawKey.size() > 3 * 16)
            continue;
        // Decoded before matching, so "lo%67" counts as "log".
        const QByteArray key = decodeFormPart(rawKey);
        for (std::size_t f = 0; f < std::size(fields); ++f) {
            if (seen[f] || key != fields[f].key)
                continue;
            seen[f] = true;
            bool cut = false;
            // A pair without = has equals at its end, so the slice is empty and the field is set
            // to an empty string, yet still counts as seen.
            QByteArray value = decodeFormPart(pair.sliced(std::min(equals + 1, pair.size())), fields[f].limit, &cut);
            if (cut) {
                dropSplitCharacter(value);
                form.cutFields.append(QLatin1String(fields[f].key));
            }
            form.*fields[f].value = QString::fromUtf8(value);
            // Only the log gets a visible note, appended after the cut text, so a stored log can
            // exceed its bound by the note's length.
            if (cut && fields[f].value == &CrashForm::log)
                form.log += QStringLiteral("\n[cut by the server after %1 bytes]\n").arg(fields[f].limit);
        }
    }
    // A log given with an empty value still counts as present; only an absent log key is refused
    // by the route.
    form.hasLog = seen[2];
    return form;
}

} // namespace CrashIntake

namespace {

// Named by the time it came in; the random part keeps two reports of the same millisecond (or of
// two servers sharing the store) apart.
QString newReportName(const QDateTime &received)
{
    const QString stamp = received.toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    // The UTC stamp in this fixed pattern makes names sort in time order; twelve hex characters of
    // the UUID follow a dash.
    return QStringLiteral("%1-%2").arg(stamp, QUuid::createUuid().toString(QUuid::Id128).left(12));
}

} // namespace

void registerCrashRoutes(HttpRouter &router, std::shared_ptr<OperatorStore> store)
{
    // A crashing user sends a report or two; a stranger sending hundreds would push every real
    // one out of the store's keeping.
    const auto perAddress = std::make_shared<TokenBuckets>(TokenBuckets::Rule {
        double(CrashIntake::reportsPerAddress.burst), 1.0 / CrashIntake::reportsPerAddress.every });
    router.add(
        "POST", "/crash/post.php",
        [store, perAddress](const HttpRequest &request) {
            // Without a lasting store a report could only be thrown away; saying so lets the
            // collector keep offering to try again instead of losing it.
            if (!store) {
                qCWarning(lcServer) << "crash report refused: the server was started without --data or --database";
                return HttpResponse::text(503, "crash reports are not kept by this server\n");
            }

            const std::string addressKey = AddressKey::of(request.remoteAddress);
            const double now
                = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            // A positive answer refuses the post and becomes the Retry-After value.
            if (const qint64 wait = perAddress->take(addressKey, now); wait > 0) {
                qCDebug(lcServer).noquote()
                    << "crash report refused from" << loggable(addressKey) << ": over the reports of an address";
                HttpResponse response = HttpResponse::text(429, "too many crash reports from your address\n");
                response.headers.emplace_back("Retry-After", std::to_string(wait));
                return response;
            }
            QString formError;
            const std::optional<CrashIntake::CrashForm> form
                = CrashIntake::readCrashForm(QByteArray::fromStdString(request.body), &formError);
            if (!form) {
                qCWarning(lcServer).noquote()
                    << "crash report refused from" << loggable(request.remoteAddress) << ":" << formError;
                return HttpResponse::text(400, "the form holds more than a crash report\n");
            }
            if (!form->hasLog) {
                qCWarning(lcServer) << "crash report refused: no log in the form";
                return HttpResponse::text(400, "no crash log in the form\n");
            }
            if (!form->cutFields.isEmpty())
                qCWarning(lcServer).noquote()
                    << "crash report fields cut to their bounds:" << form->cutFields.join(QStringLiteral(", "));
            QJsonObject report;
            report.insert(QStringLiteral("email"), form->email);
            report.insert(QStringLiteral("desc"), form->desc);
            report.insert(QStringLiteral("log"), form->log);
            report.insert(QStringLiteral("application"), form->application);
            report.insert(QStringLiteral("version"), form->version);
            const QDateTime receivedAt = QDateTime::currentDateTimeUtc();
            report.insert(QStringLiteral("received"), receivedAt.toString(Qt::ISODateWithMs));
            report.insert(QStringLiteral("marker"),
                QString::fromStdString(
                    request.header("X-Tarnwick-Crash-Log").substr(0, CrashIntake::maximumNameBytes)));

            // Rendered once outside the retry loop: only the name changes between tries, and the
            // name is not in the JSON.
            const QString json = QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Indented));
            QString name;
            try {
                const QString source = QString::fromStdString(addressKey);
                // Counts reports already kept from this address, so with twenty kept the
                // twenty-first is refused until pruning removes some.
                if (store->crashReportsFrom(source) >= CrashIntake::reportShare) {
                    qCWarning(lcServer).noquote()
                        << "crash report refused from" << loggable(addressKey) << ": the address has"
                        << CrashIntake::reportShare << "reports kept already";
                    HttpResponse response
                        = HttpResponse::text(429, "your address has sent its share of crash reports\n");
                    response.headers.emplace_back("Retry-After", "86400");
                    return response;
                }
                OperatorStore::CrashReport record;
                // False means the name was already kept; a fresh random part is drawn until one is
                // new, and a StoreError leaves through the catch.
                do {
                    name = newReportName(receivedAt);
                    record = CrashIntake::reportRecord(name, report, json);
                    record.source = source;
                } while (!store->keepCrashReport(record));
            } catch (const StoreError &error) {
                qCCritical(lcServer).noquote() << "cannot keep a crash report:" << QString::fromLocal8Bit(error.what());
                return HttpResponse::text(500, "the crash report could not be kept\n");
            }
            // In its own try: a pruning failure only warns, and the report just kept still gets
            // its 200.
            try {
                const CrashIntake::CrashRetention retention;
                const qint64 removed
                    = store->pruneCrashReports(receivedAt.addDays(-retention.maxAgeDays).toString(Qt::ISODateWithMs),
                        retention.maxCount, retention.maxBytes);
                if (removed > 0)
                    qCInfo(lcServer) << "crash reports past their keeping removed:" << removed;
            } catch (const StoreError &error) {
                qCWarning(lcServer).noquote()
                    << "cannot remove old crash reports:" << QString::fromLocal8Bit(error.what());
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
