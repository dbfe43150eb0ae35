#pragma once

#include <QList>
#include <QString>

// What one successful poll of a region's feed said, in feed order.
struct RegionPoll {
    struct Realm {
        QString name;
        QString group;
        QString type;
        int load = 0; // Load::Code: Down when the status is not "Online"
    };
    qint64 time = 0; // seconds since the epoch, when the data was read
    QList<Realm> realms;
};
