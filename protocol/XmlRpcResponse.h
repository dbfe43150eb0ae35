#pragma once

#include <QString>
#include <QVariant>

// A decoded methodResponse. Exactly one of three outcomes: a result, a fault sent by the server,
// or a document that could not be understood (error says why).
//
// Values map to QVariant as follows: string and untyped values -> QString, int/i4 -> int,
// i8 -> qlonglong, boolean -> bool, double -> double, dateTime.iso8601 -> QDateTime (UTC),
// base64 -> QByteArray, array -> QVariantList, struct -> QVariantMap, <nil/> -> an invalid
// QVariant (so a null member is told apart from any text by QVariant::isValid()).
struct XmlRpcResponse {
    enum class Kind { Result, Fault, Malformed };

    Kind kind = Kind::Malformed;
    QVariant result;
    int faultCode = 0;
    QString faultString;
    QString error;

    bool isResult() const { return kind == Kind::Result; }
    bool isFault() const { return kind == Kind::Fault; }
    bool isMalformed() const { return kind == Kind::Malformed; }
};
