#pragma once

#include <QString>
#include <QVariantList>

// A decoded methodCall, for the serving side. error is empty when the document was understood.
struct XmlRpcRequest {
    QString methodName;
    QVariantList params;
    QString error;

    bool isValid() const { return error.isEmpty(); }
};
