#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The API client's id and secret. The secret never goes into a log line or an error text.
struct ApiCredentials {
    QByteArray clientId;
    QByteArray clientSecret;

    // From the file (two lines "client_id=..." and "client_secret=...") when a path is given,
    // otherwise from TARNWICK_API_CLIENT_ID and TARNWICK_API_CLIENT_SECRET. error says what is
    // missing or wrong when the result is empty; warning is set for a file others can read.
    static std::optional<ApiCredentials> load(const QString &path, QString *error, QString *warning = nullptr);
    static std::optional<ApiCredentials> parse(const QByteArray &text, QString *error);
};
