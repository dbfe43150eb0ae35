#pragma once

#include <QString>
#include <QUrl>

class UserDefaults;

// Where realm status comes from: a Tarnwick server's feed, or the Game Data API read directly with
// the player's own API client. Read from the settings at every refresh, so a choice made in the
// preferences takes effect with the next one.
//
// Keys: "RealmDataSource" ("server" or "api"), "ServerURL", "APIClientID", "APIBaseURL",
// "APITokenURL". The client secret is never among them: it lives in the keychain (apiSecretAccount).
struct RealmSource {
    enum class Kind { Server, Api };

    Kind kind = Kind::Server;
    // Whether the player (or a script) ever chose: "RealmDataSource" or "ServerURL" is stored.
    bool chosen = false;
    QString clientId;
    // Empty: the region's own API host and the Battle.net token address.
    QString apiBase;
    QString tokenUrl;

    static RealmSource fromSettings(const UserDefaults &defaults);
    static RealmSource fromSettings();

    // "us" for region 0, "eu" for any other, as the feed's paths choose.
    static QString regionCode(int region);
    // The API base and token address in use for a region, defaults filled in.
    QUrl apiBaseFor(const QString &region) const;
    QUrl tokenAddress() const;

    // The keychain account of a client's secret, under the service of the friends password.
    static QString apiSecretAccount(const QString &clientId);

    static const QString kSourceKey;
    static const QString kClientIdKey;
    static const QString kApiBaseKey;
    static const QString kTokenUrlKey;
    static const QString kServerUrlKey;
};
