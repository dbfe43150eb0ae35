/*
 * Runs one update check on whichever thread calls CheckVersion. fetchList gets the body through
 * HttpFetch with the instance's timeout, size cap and stop token, and readList turns it into a
 * property-list dictionary. The entry under the application's name is then compared with the
 * build's version. Each alert, and the opening of the download address, is handed to the UI
 * runner, so the calling thread blocks until the user answers. A process-wide counter, raised for
 * the whole of each CheckVersion call, lets tests see when every check has ended.
 */
#include "core/FWCheckUpdates.h"

#include "platform/AlertPresenter.h"
#include "platform/HttpFetch.h"
#include "platform/PlistVariant.h"
#include "platform/Version.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>

#include <atomic>

Q_LOGGING_CATEGORY(lcUpdates, "tarnwick.updates")

namespace {

// Shared by all instances; atomic because checks run on worker threads while tests read it from
// another thread.
std::atomic<int> g_checksInFlight { 0 };

// Bounds on what an untrusted list can put into the log and into an alert.
constexpr qsizetype kMaxDescription = 4096;
// Beyond this nesting a value prints as "...", so a deeply nested list cannot make describeValue
// recurse without end.
constexpr int kMaxDescriptionDepth = 16;
// Cap, in characters, on the version text placed in the alert.
constexpr qsizetype kMaxShownVersion = 80;

// Functions, not constants: a translation is installed after static initialisation.
QString okText()
{
    return QCoreApplication::translate("FWCheckUpdates", "OK");
}

QString cancelText()
{
    return QCoreApplication::translate("FWCheckUpdates", "Cancel");
}

// Raises the count on construction and lowers it on every return path, early ones included;
// copying is deleted so one check is never counted twice.
struct InFlight {
    InFlight() { ++g_checksInFlight; }
    ~InFlight() { --g_checksInFlight; }
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;
};

// Escapes values from the list so they cannot add lines to the log: a"b followed by a line feed
// becomes "a\"b\n", quotes included.
QString quoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'"' || code == u'\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (code == u'\n') {
            out += QStringLiteral("\\n");
        } else if (code == u'\t') {
            out += QStringLiteral("\\t");
        } else if (code == u'\r') {
            out += QStringLiteral("\\r");
        } else if (code < 0x20 || code == 0x7f) {
            out += QStringLiteral("\\u%1").arg(int(code), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// The size check happens on entry and in each loop, so output can overrun kMaxDescription by one
// element's text; describe() trims the rest.
void describeValue(const QVariant &value, int depth, QString &out)
{
    if (out.size() > kMaxDescription)
        return;
    if (depth > kMaxDescriptionDepth) {
        out += QStringLiteral("...");
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        out += quoted(value.toString());
        return;
    case QMetaType::Bool:
        out += value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // Only the first 64 bytes appear, as space-separated hex pairs; " ...>" marks that more
        // followed.
        out += QLatin1Char('<') + QString::fromLatin1(bytes.left(64).toHex(' '));
        out += bytes.size() > 64 ? QStringLiteral(" ...>") : QStringLiteral(">");
        return;
    }
    case QMetaType::QDateTime:
        out += value.toDateTime().toUTC().toString(Qt::ISODate);
        return;
    case QMetaType::QVariantList: {
        out += QLatin1Char('(');
        const QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size() && out.size() <= kMaxDescription; ++i) {
            if (i > 0)
                out += QStringLiteral(", ");
            describeValue(list.at(i), depth + 1, out);
        }
        out += QLatin1Char(')');
        return;
    }
    case QMetaType::QVariantMap: {
        out += QLatin1Char('{');
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend() && out.size() <= kMaxDescription; ++it) {
            out += QLatin1Char(' ') + quoted(it.key()) + QStringLiteral(" = ");
            describeValue(it.value(), depth + 1, out);
            out += QLatin1Char(';');
        }
        out += QStringLiteral(" }");
        return;
    }
    default:
        break;
    }
    // PlistVariant::Uid is not a built-in meta type, so it is matched after the switch by its user
    // type.
    if (value.userType() == qMetaTypeId<PlistVariant::Uid>()) {
        out += QStringLiteral("<UID %1>").arg(value.value<PlistVariant::Uid>().value);
        return;
    }
    if (!value.isValid()) {
        out += QStringLiteral("(null)");
        return;
    }
    // Other types (numbers among them) use QVariant's own string conversion; a type it cannot
    // convert adds nothing.
    out += value.toString();
}

// The newest-version value as the alert names it. Whatever the list holds, the text stays one
// short line.
QString shownVersion(const QVariant &value)
{
    // Strings and numbers convert directly and booleans become 1 or 0; anything else, such as a
    // dictionary, goes through describeValue.
    QString text;
    if (value.typeId() == QMetaType::QString)
        text = value.toString();
    else if (value.typeId() == QMetaType::Bool)
        text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::ULongLong
        || value.typeId() == QMetaType::Double)
        text = value.toString();
    else
        describeValue(value, 0, text);
    // Control characters become spaces so the alert text stays on one line.
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    // A 100-character value keeps its first 79 characters plus an ellipsis: 80 in all.
    if (text.size() > kMaxShownVersion)
        text = text.left(kMaxShownVersion - 1) + QChar(0x2026);
    return text;
}

// The download entry when it is an http or https address; only such an address is ever opened.
std::optional<QUrl> downloadAddress(const QVariant &value)
{
    // Only a string entry counts; an address stored as any other type is refused.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    // Strict mode marks a malformed address invalid instead of repairing it. The scheme is
    // lowered, so "HTTPS" passes, and an address without a host is refused.
    const QUrl url(value.toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

} // namespace

FWCheckUpdates::FWCheckUpdates(UiRunner onUiThread, UrlOpener opener, PresenterSource presenter)
    : m_onUiThread(std::move(onUiThread))
    , m_opener(std::move(opener))
    , m_presenter(std::move(presenter))
{
}

// The index of the chosen button, -1 when no alert could be shown.
int FWCheckUpdates::runAlert(const AlertRequest &request) const
{
    // Stays -1 when there is no runner, no presenter, or the runner did not run the work.
    int answer = -1;
    if (!m_onUiThread) {
        qCWarning(lcUpdates).noquote() << "no way to the application's thread; not shown:" << request.title;
        return answer;
    }
    // The work captures answer and request by reference, relying on the runner returning only once
    // the work has ended, as UiRunner promises.
    const bool ran = m_onUiThread(
        [&] {
            // The presenter is looked up on the UI thread for each alert, so one that appears or
            // goes away between alerts is seen.
            AlertPresenter *presenter = m_presenter ? m_presenter() : nullptr;
            if (!presenter) {
                qCWarning(lcUpdates).noquote() << "no alert presenter; not shown:" << request.title;
                return;
            }
            answer = presenter->runModal(request);
        },
        m_stop);
    if (!ran)
        qCInfo(lcUpdates).noquote() << "the application ended before the alert was shown:" << request.title;
    return answer;
}

QString FWCheckUpdates::runningVersion()
{
    return QStringLiteral(TARNWICK_VERSION);
}

QString FWCheckUpdates::requestPathAndQuery(const QString &hostName, const QString &version)
{
    // Host "a&b" and version "1.0" give "...host=a%26b&version=1.0&application=tarnwick";
    // unreserved characters such as "." stay as they are.
    return QStringLiteral("/updates/write.php?host=%1&version=%2&application=tarnwick")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(hostName)),
            QString::fromLatin1(QUrl::toPercentEncoding(version)));
}

QString FWCheckUpdates::describe(const std::optional<QVariantMap> &list)
{
    if (!list)
        return QStringLiteral("(null)");
    QString out;
    describeValue(*list, 0, out);
    // Text past kMaxDescription is cut and marked with "..." so one log line stays bounded.
    if (out.size() > kMaxDescription)
        out = out.left(kMaxDescription) + QStringLiteral("...");
    return out;
}

int FWCheckUpdates::checksInFlight()
{
    return g_checksInFlight.load();
}

std::optional<QVariantMap> FWCheckUpdates::fetchList(const QUrl &url) const
{
    HttpFetch::Options options;
    options.timeout = m_timeout;
    // The same cap that readList applies, so the fetch itself stops reading at that size; the stop
    // token ends a pending fetch at once.
    options.maxBodyBytes = maxListBytes;
    options.stop = m_stop;
    const HttpFetch::Result fetched = HttpFetch::get(url, options);
    // Without a body the fetch failed; HttpFetch's reason goes to the log and the caller gets
    // nullopt.
    if (!fetched.body) {
        qCInfo(lcUpdates).noquote() << "update list not fetched from" << url.toString() << "-" << fetched.error;
        return std::nullopt;
    }
    QString problem;
    std::optional<QVariantMap> list = readList(*fetched.body, &problem);
    if (!list)
        qCInfo(lcUpdates).noquote() << "update list from" << url.toString() << problem;
    return list;
}

std::optional<QVariantMap> FWCheckUpdates::readList(const QByteArray &body, QString *problem)
{
    const auto refuse = [problem](const QString &why) -> std::optional<QVariantMap> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    // Checked again because readList is public and static, and may get bodies that never went
    // through fetchList.
    if (body.size() > maxListBytes)
        return refuse(QStringLiteral("is larger than %1 bytes").arg(maxListBytes));
    const std::optional<QVariant> parsed = PlistVariant::fromData(body);
    if (!parsed)
        return refuse(QStringLiteral("is not a property list"));
    // A list whose root is an array or a single value is refused, since only a dictionary holds
    // entries keyed by name.
    if (parsed->typeId() != QMetaType::QVariantMap)
        return refuse(QStringLiteral("is not a dictionary"));
    return parsed->toMap();
}

void FWCheckUpdates::reportFailure(const QString &applicationName, bool force) const
{
    // An automatic check fails silently; only one the user forced shows an alert.
    if (!force)
        return;
    // One placeholder filled in one pass, so a "%1" inside the name stays as it is.
    runAlert({ QCoreApplication::translate("FWCheckUpdates", "Error in Checking for Updates"),
        QCoreApplication::translate("FWCheckUpdates", "%1 was unable to communicate with the update server.")
            .arg(applicationName),
        { okText() } });
}

void FWCheckUpdates::CheckVersion(const QString &applicationName, const QUrl &url, bool force)
{
    // Lives until return, so the wait for the user's answer also counts as in flight.
    const InFlight inFlight;
    const QString running = runningVersion();
    const std::optional<QVariantMap> list = fetchList(url);
    // Logged before any test, so a failed fetch shows up as "(null)".
    qCInfo(lcUpdates).noquote() << "update list:" << describe(list);
    if (!list) {
        reportFailure(applicationName, force);
        return;
    }

    // A missing key gives an invalid QVariant, which is reported as a failure.
    const QVariant newest = list->value(applicationName);
    if (!newest.isValid()) {
        qCInfo(lcUpdates).noquote() << "update list names no version of" << applicationName;
        reportFailure(applicationName, force);
        return;
    }
    // Versions are not ordered: any difference, older or newer, is offered.
    if (newest.typeId() == QMetaType::QString && newest.toString() == running)
        return;
    // The download address sits under the name plus "Update"; for an application named Foo, the
    // key is FooUpdate.
    const std::optional<QUrl> download = downloadAddress(list->value(applicationName + QStringLiteral("Update")));
    if (!download) {
        qCInfo(lcUpdates).noquote() << "update list has no http or https download address for" << applicationName;
        reportFailure(applicationName, force);
        return;
    }

    // Both placeholders in one pass: the server's version text is never read as a format.
    const int answer = runAlert({ QCoreApplication::translate("FWCheckUpdates", "A New Version is Available"),
        QCoreApplication::translate("FWCheckUpdates",
            "A new version of %1 is available (version %2). Would you like to download the new "
            "version now?")
            .arg(applicationName, shownVersion(newest)),
        { okText(), cancelText() } });
    // Button 0 is OK; Cancel (1), or -1 when no alert was shown, ends the check here.
    if (answer != 0 || !m_opener)
        return;
    // answer 0 means the alert ran, so the runner is there.
    m_onUiThread([&] { m_opener(*download); }, m_stop);
}
