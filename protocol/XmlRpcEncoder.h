#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// A value already written as XML-RPC (what goes inside a <value> element), put into a document as
// it stands. For a server that writes a large answer straight into bytes.
struct XmlRpcEncodedValue {
    QByteArray xml;
};
Q_DECLARE_METATYPE(XmlRpcEncodedValue)

// Writes XML-RPC documents (the published format at xmlrpc.com) in UTF-8.
//
// QVariant types map to XML-RPC as: QString -> string; bool -> boolean; integral types within
// 32 bits -> int; double/float -> double; QDateTime -> dateTime.iso8601 (in UTC); QByteArray ->
// base64; QVariantList/QStringList -> array; QVariantMap/QVariantHash -> struct; an invalid
// QVariant or nullptr -> <nil/>; XmlRpcEncodedValue -> its bytes. Anything else, an integer beyond 32 bits, a NaN or
// infinite double, or text with characters XML 1.0 cannot carry is refused with a reason in *error.
class XmlRpcEncoder {
public:
    static bool encodeRequest(
        const QString &methodName, const QVariantList &params, QByteArray *document, QString *error);
    static bool encodeResponse(const QVariant &result, QByteArray *document, QString *error);
    // Characters XML cannot carry are replaced, so a fault can always be written.
    static QByteArray encodeFault(int faultCode, const QString &faultString);

    // Appends text escaped for element content, as the documents above carry it; characters XML
    // cannot carry become U+FFFD. For writers that build a large document straight into bytes.
    static void appendText(QByteArray &out, const QString &text);

    // Method names are limited to letters, digits, '_', '.', ':' and '/'.
    static bool isValidMethodName(const QString &methodName);
};
