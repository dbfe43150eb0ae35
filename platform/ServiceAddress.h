#pragma once

#include <QString>
#include <QUrl>

class UserDefaults;

// Where the Tarnwick web service (tarnwick-server: feeds, update list, crash intake, friends) is:
// one base URL, built in at compile time and overridable with the "ServerURL" setting. Every path
// the applications use hangs off it.
namespace ServiceAddress {

QString builtInBaseUrl();
// The stored "ServerURL" when it is an http or https URL, else the built-in base.
QString baseUrl(const UserDefaults &defaults);
QString baseUrl();
// pathAndQuery starts with "/" and may carry an already encoded query.
QUrl url(const QString &pathAndQuery, const UserDefaults &defaults);
QUrl url(const QString &pathAndQuery);

// Whether a password or secret may be sent to this address: https anywhere, plain http only to the
// machine itself (localhost, 127.0.0.0/8, ::1). Anything else would carry it readable on the wire.
bool carriesSecretsSafely(const QUrl &address);

} // namespace ServiceAddress
