#pragma once

#include "gamedata/ApiAnswers.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// One region's feed document made from its connected realms: every realm its own server with
// its connected realm's status and load, grouped and ordered like the demo catalogue, names
// unique, "updated" the time the data was read from the API.
struct LiveFeedDocument {
    QByteArray xml;
    int servers = 0;

    static LiveFeedDocument build(
        const QList<ConnectedRealm> &connectedRealms, const QString &region, const QDateTime &dataTime);
};
