/*
 * Reads the API client's id and secret, either from two environment variables or from a small
 * key=value file. Values that are empty, longer than 1024 bytes or hold control characters are
 * rejected. load picks the source and checks the file's size and permissions before it hands the
 * text to parse.
 */
#include "server/live/ApiCredentials.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 maxFileSize = 64 * 1024;

bool usable(const QByteArray &value)
{
    // Any byte below 0x20, or DEL, makes the value unusable, so a line break or NUL cannot ride
    // along in a credential.
    if (value.isEmpty() || value.size() > 1024)
        return false;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

} // namespace

std::optional<ApiCredentials> ApiCredentials::parse(const QByteArray &text, QString *error)
{
    ApiCredentials credentials;
    int lineNumber = 0;
    for (const QByteArray &rawLine : text.split('\n')) {
        ++lineNumber;
        // Trimming also drops the trailing \r of a file with CRLF line ends.
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype equals = line.indexOf('=');
        // A line without '=' becomes a key with an empty value, so a bare client_id passes here
        // and then fails the usable check. A key given twice keeps its last value; " client_id =
        // abc " yields key client_id and value abc.
        const QByteArray key = equals < 0 ? line : line.left(equals).trimmed();
        const QByteArray value = equals < 0 ? QByteArray() : line.mid(equals + 1).trimmed();
        if (key == "client_id") {
            credentials.clientId = value;
        } else if (key == "client_secret") {
            credentials.clientSecret = value;
        } else {
            // Only the line number: the line might be a secret pasted in the wrong place.
            *error = QStringLiteral("line %1 is not client_id=... or client_secret=...").arg(lineNumber);
            return std::nullopt;
        }
    }
    if (!usable(credentials.clientId) || !usable(credentials.clientSecret)) {
        *error = QStringLiteral("needs a client_id and a client_secret");
        return std::nullopt;
    }
    return credentials;
}

std::optional<ApiCredentials> ApiCredentials::load(const QString &path, QString *error, QString *warning)
{
    if (path.isEmpty()) {
        ApiCredentials credentials { qgetenv("TARNWICK_API_CLIENT_ID"), qgetenv("TARNWICK_API_CLIENT_SECRET") };
        if (!usable(credentials.clientId) || !usable(credentials.clientSecret)) {
            *error = QStringLiteral("no API credentials: give --api-credentials FILE or set TARNWICK_API_CLIENT_ID "
                                    "and TARNWICK_API_CLIENT_SECRET");
            return std::nullopt;
        }
        return credentials;
    }
    QFile file(path);
    // The size is checked before the file is opened, and at most maxFileSize bytes are read even
    // if the file grew in between.
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() > maxFileSize || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the API credentials file %1").arg(path);
        return std::nullopt;
    }
    // The secret would be everyone's on the machine; saying so beats running with it.
    Q_UNUSED(warning);
    // Read permission for group or others fails the load with an error rather than setting
    // warning.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
        *error = QStringLiteral("the API credentials file %1 can be read by other users; make it readable by its "
                                "owner only (chmod 600)")
                     .arg(path);
        return std::nullopt;
    }
    QString reason;
    std::optional<ApiCredentials> credentials = parse(file.read(maxFileSize), &reason);
    if (!credentials)
        *error = QStringLiteral("API credentials file %1: %2").arg(path, reason);
    return credentials;
}
