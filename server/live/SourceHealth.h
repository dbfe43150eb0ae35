#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <memory>

// The last good feed document of a region, kept as served until a newer one is complete.
struct FeedSnapshot {
    QByteArray document;
    QDateTime updated; // when the API gave the data
    int servers = 0;
};

// How a region's live feed is doing; what /tarnwick/status and the server log report.
struct SourceHealth {
    QString region;
    QDateTime lastSuccess;
    QDateTime lastErrorAt;
    QString lastError;
    QDateTime tokenExpiry;
    QDateTime backOffUntil;
    std::shared_ptr<const FeedSnapshot> feed;

    // One log line: "source us: last success ..., last error ..., token expires ...".
    QString logLine() const;
    QJsonObject toJson() const;
};
