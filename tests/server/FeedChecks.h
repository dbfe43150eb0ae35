#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

struct FeedServer {
    QString group;
    QString name;
    QString type;
    QString load;
    QString status;
};

// A feed document read strictly: one servers root, realms holding servers, each server with
// exactly one non-empty name, type, load and status. error is empty when all of that holds.
struct FeedSummary {
    QString error;
    QString updated;
    QList<FeedServer> servers;
};

FeedSummary readFeed(const QByteArray &document);
// The "updated" text read back with English names: invalid unless it matches the format exactly.
QDateTime parseFeedDate(const QString &text);
