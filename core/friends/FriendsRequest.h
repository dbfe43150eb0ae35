#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// One call of the friends service as the call client takes it: the method, the parameter record
// and the order in which its values are sent.
struct FriendsRequest {
    QString method;
    QVariantMap parameters;
    QStringList order;
};
