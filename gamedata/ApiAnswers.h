#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The Game Data API's answers, read strictly: anything missing or of the wrong kind makes the
// whole answer unreadable, so a half-understood page never reaches the feed.

struct ApiRealm {
    QString name;
    QString slug;
    QString category;
    QString timezone;
    QString locale;
    QString type; // "NORMAL", "PVP", ...
};

struct ConnectedRealm {
    qint64 id = 0;
    bool hasQueue = false;
    QString status; // "UP", "DOWN"
    QString population; // "LOW", "FULL", ...
    QList<ApiRealm> realms;
};

struct SearchPage {
    int page = 0;
    int pageCount = 0;
    QList<ConnectedRealm> results;
};

struct TokenAnswer {
    QByteArray accessToken;
    qint64 expiresInSeconds = 0;
};

namespace ApiAnswers {

// The connected-realm search answer. error says what was wrong when the result is empty.
std::optional<SearchPage> readSearchPage(const QByteArray &body, QString *error);
// The OAuth token endpoint's answer; only bearer tokens with a positive lifetime are accepted.
std::optional<TokenAnswer> readToken(const QByteArray &body, QString *error);

} // namespace ApiAnswers
