#pragma once

#include <QByteArray>
#include <QDateTime>

// One region's feed as a source holds it: the bytes served and when they last changed.
struct FeedDocument {
    QByteArray body;
    QDateTime modified;
};
