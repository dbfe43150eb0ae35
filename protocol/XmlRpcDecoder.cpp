/*
 * Decodes XML-RPC response and request documents into XmlRpcResponse and XmlRpcRequest values by
 * recursive descent over a QXmlStreamReader. The two public entry points first reject documents
 * longer than the byte limit. They then build a Parser whose response() or request() walks the
 * expected element tree. Each parsing method is entered with a particular start tag just read and
 * returns with its end tag consumed, so the methods chain without lookahead. Failures return
 * nullopt or false up the call chain, and the first reason recorded in m_error becomes the error
 * text of the result.
 */
#include "protocol/XmlRpcDecoder.h"

#include "platform/UntrustedXml.h"

#include <QDateTime>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// Holds the reader, the limits and the first error for one document; a Parser serves a single
// response() or request() call.
class Parser {
public:
    Parser(const QByteArray &document, const XmlRpcLimits &limits)
        : m_reader(document)
        , m_limits(limits)
    {
    }

    QString error() const { return m_error; }

    // Keeps only the first reason, so the innermost cause survives while outer callers fail in
    // turn; it always returns false so callers can write return fail(...).
    bool fail(const QString &reason)
    {
        if (m_error.isEmpty())
            m_error = reason;
        return false;
    }

    // Next token that matters to the structure: comments, processing instructions and
    // whitespace between elements are skipped; any other text is an error.
    QXmlStreamReader::TokenType next()
    {
        for (;;) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            switch (token) {
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
            // The StartDocument token of an XML declaration carries no structure, so it is passed
            // over like a comment.
            case QXmlStreamReader::StartDocument:
                continue;
            case QXmlStreamReader::Characters:
                if (m_reader.isWhitespace())
                    continue;
                // The text is cut to 40 characters so a long stray run does not flood the message.
                fail(QStringLiteral("unexpected text \"%1\" at line %2")
                         .arg(m_reader.text().left(40).toString())
                         .arg(m_reader.lineNumber()));
                return QXmlStreamReader::Invalid;
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                // A DTD or entity reference ends parsing with the shared refusal, so no declared
                // entity is ever expanded.
                UntrustedXml::refuseDeclarations(m_reader);
                fail(UntrustedXml::declarationRefusal());
                return QXmlStreamReader::Invalid;
            case QXmlStreamReader::Invalid:
                fail(QStringLiteral("not well-formed XML: %1 at line %2")
                         .arg(m_reader.errorString())
                         .arg(m_reader.lineNumber()));
                return QXmlStreamReader::Invalid;
            // Start and end elements and EndDocument go back to the caller, which checks the name.
            default:
                return token;
            }
        }
    }

    // Compares the qualified name, so a prefixed element such as x:value does not match value.
    bool isStart(QXmlStreamReader::TokenType token, QLatin1String name) const
    {
        return token == QXmlStreamReader::StartElement && m_reader.qualifiedName() == name;
    }

    bool expectStart(QLatin1String name)
    {
        const QXmlStreamReader::TokenType token = next();
        if (isStart(token, name))
            return true;
        // Returns false in every case; on an Invalid token the reason is already recorded by
        // next().
        return unexpected(token, QStringLiteral("<%1>").arg(name));
    }

    bool expectEnd(QLatin1String name)
    {
        const QXmlStreamReader::TokenType token = next();
        if (token == QXmlStreamReader::EndElement && m_reader.qualifiedName() == name)
            return true;
        return unexpected(token, QStringLiteral("</%1>").arg(name));
    }

    bool expectEndOfDocument()
    {
        const QXmlStreamReader::TokenType token = next();
        if (token == QXmlStreamReader::EndDocument)
            return true;
        return unexpected(token, QStringLiteral("the end of the document"));
    }

    // Builds the "expected X but found Y" message from the token the reader is on; an Invalid
    // token returns false at once because next() has already recorded why.
    bool unexpected(QXmlStreamReader::TokenType token, const QString &wanted)
    {
        if (token == QXmlStreamReader::Invalid)
            return false;
        QString found;
        if (token == QXmlStreamReader::StartElement)
            found = QStringLiteral("<%1>").arg(m_reader.qualifiedName());
        else if (token == QXmlStreamReader::EndElement)
            found = QStringLiteral("</%1>").arg(m_reader.qualifiedName());
        else
            found = m_reader.tokenString();
        return fail(
            QStringLiteral("expected %1 but found %2 at line %3").arg(wanted, found).arg(m_reader.lineNumber()));
    }

    // The text of the current element up to its end tag; child elements are an error.
    std::optional<QString> elementText()
    {
        // Saved before reading on, because the reader's name changes once it moves past the start
        // tag.
        const QString name = m_reader.qualifiedName().toString();
        QString text;
        for (;;) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::Characters:
                // Text is kept untrimmed; callers trim where the type calls for it, and <string>
                // keeps it as sent.
                text += m_reader.text();
                break;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            case QXmlStreamReader::EndElement:
                // The only EndElement reachable here is the current element's own, since any child
                // start tag fails first.
                return text;
            case QXmlStreamReader::Invalid:
                fail(QStringLiteral("not well-formed XML: %1 at line %2")
                         .arg(m_reader.errorString())
                         .arg(m_reader.lineNumber()));
                return std::nullopt;
            // Any start tag, DTD or entity reference lands here, so <int><b>1</b></int> is
            // refused.
            default:
                fail(QStringLiteral("<%1> may hold only text (line %2)").arg(name).arg(m_reader.lineNumber()));
                return std::nullopt;
            }
        }
    }

    // Called with <value> just read.
    std::optional<QVariant> value(int depth)
    {
        // Depth counts <value> levels: param() starts at 1 and each array item or struct member
        // adds one, so with maxDepth 2 a top-level array of scalars is accepted but an array
        // nested inside it fails at its items.
        if (depth > m_limits.maxDepth) {
            fail(QStringLiteral("values are nested deeper than %1 levels").arg(m_limits.maxDepth));
            return std::nullopt;
        }
        // Collects text so that a <value> with no type element decodes as a string, untrimmed:
        // <value> a </value> gives " a ".
        QString untyped;
        for (;;) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::Characters:
                untyped += m_reader.text();
                break;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            case QXmlStreamReader::EndElement:
                // Reached only when no type element appeared; an empty <value></value> gives an
                // empty string.
                return QVariant(untyped);
            case QXmlStreamReader::StartElement: {
                // Whitespace before the type element, such as indentation, is allowed; any other
                // text means the value mixes both forms.
                if (!untyped.trimmed().isEmpty()) {
                    fail(QStringLiteral("a <value> holds both text and an element (line %1)")
                             .arg(m_reader.lineNumber()));
                    return std::nullopt;
                }
                std::optional<QVariant> typed = typedValue(depth);
                // After the type element only whitespace may come before </value>, because
                // expectEnd skips it through next().
                if (!typed || !expectEnd(QLatin1String("value")))
                    return std::nullopt;
                return typed;
            }
            case QXmlStreamReader::Invalid:
                fail(QStringLiteral("not well-formed XML: %1 at line %2")
                         .arg(m_reader.errorString())
                         .arg(m_reader.lineNumber()));
                return std::nullopt;
            // Remaining tokens, such as an entity reference or a DTD, are refused with the same
            // message next() uses.
            default:
                fail(UntrustedXml::declarationRefusal());
                return std::nullopt;
            }
        }
    }

    // Called with the type element just read; returns after its end tag.
    std::optional<QVariant> typedValue(int depth)
    {
        // Copied before any read moves the reader off the type element.
        const QString type = m_reader.qualifiedName().toString();
        if (type == QLatin1String("array"))
            return array(depth);
        if (type == QLatin1String("struct"))
            return structure(depth);
        // The reader reports <nil/> as a start and an end element, so only the end has to follow;
        // it decodes as a null QVariant.
        if (type == QLatin1String("nil")) {
            if (!expectEnd(QLatin1String("nil")))
                return std::nullopt;
            return QVariant();
        }
        const std::optional<QString> text = elementText();
        if (!text)
            return std::nullopt;
        std::optional<QVariant> scalar = scalarValue(type, *text);
        // An unknown type name also ends up here, because scalarValue returns nullopt for it; the
        // offending text is cut to 40 characters.
        if (!scalar)
            fail(QStringLiteral("\"%1\" is not a valid <%2> (line %3)")
                     .arg(text->left(40), type)
                     .arg(m_reader.lineNumber()));
        return scalar;
    }

    // Maps a scalar type name and its text to a QVariant, or to nullopt when the text does not
    // parse completely or the type is unknown.
    static std::optional<QVariant> scalarValue(const QString &type, const QString &text)
    {
        if (type == QLatin1String("string"))
            return QVariant(text);
        // Every type but string and base64 is parsed from the trimmed text, so <int> 5 </int> is
        // accepted.
        const QString trimmed = text.trimmed();
        if (type == QLatin1String("int") || type == QLatin1String("i4")) {
            const std::optional<qlonglong> n = integer(trimmed);
            // The text is parsed at 64 bits and then range-checked, so "2147483648" is refused for
            // <int> instead of wrapping.
            if (!n || *n < std::numeric_limits<qint32>::min() || *n > std::numeric_limits<qint32>::max())
                return std::nullopt;
            return QVariant(int(*n));
        }
        if (type == QLatin1String("i8")) {
            const std::optional<qlonglong> n = integer(trimmed);
            // Overflow is reported through integer(), so "9223372036854775808" is refused.
            if (!n)
                return std::nullopt;
            return QVariant(*n);
        }
        if (type == QLatin1String("boolean")) {
            // Only the digits 1 and 0 are accepted; "true" and "false" are refused.
            if (trimmed == QLatin1String("1"))
                return QVariant(true);
            if (trimmed == QLatin1String("0"))
                return QVariant(false);
            return std::nullopt;
        }
        if (type == QLatin1String("double"))
            return real(trimmed);
        if (type == QLatin1String("dateTime.iso8601"))
            return dateTime(trimmed);
        if (type == QLatin1String("base64"))
            return base64(text);
        // Unknown type names, including ones that differ only in case, give nullopt.
        return std::nullopt;
    }

    static std::optional<qlonglong> integer(const QString &text)
    {
        // Only an optional sign and decimal digits: toLongLong alone would take "0x1F" forms too.
        qsizetype i = (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) ? 1 : 0;
        // An empty text or a lone sign has no digits and is refused.
        if (i == text.size())
            return std::nullopt;
        for (qsizetype j = i; j < text.size(); ++j) {
            // isDigit also accepts non-ASCII decimal digits, so code units above '9' are refused
            // to keep the digits ASCII.
            if (!text.at(j).isDigit() || text.at(j).unicode() > '9')
                return std::nullopt;
        }
        bool ok = false;
        // Overflow of the 64-bit range is caught here through ok.
        const qlonglong n = text.toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return n;
    }

    static std::optional<QVariant> real(const QString &text)
    {
        // Signed decimal as the format defines it, with an exponent also taken because common
        // servers (Python among them) write one for very large or small numbers.
        bool digits = false;
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (u >= '0' && u <= '9')
                digits = true;
            else if (u != '+' && u != '-' && u != '.' && u != 'e' && u != 'E')
                return std::nullopt;
        }
        bool ok = false;
        const double d = text.toDouble(&ok);
        // A text made only of signs or exponent letters has no digit; a non-finite result from a
        // huge exponent is refused too.
        if (!digits || !ok || !std::isfinite(d))
            return std::nullopt;
        return QVariant(d);
    }

    static std::optional<QVariant> dateTime(const QString &text)
    {
        // The format carries no zone; both sides of this service agree on UTC.
        for (const QLatin1String format : { QLatin1String("yyyyMMdd'T'HH:mm:ss"),
                 QLatin1String("yyyy-MM-dd'T'HH:mm:ss"), QLatin1String("yyyyMMdd'T'HHmmss") }) {
            // The first format that parses wins; each must match the whole text, written with
            // dashes and colons, with colons only, or with neither.
            QDateTime parsed = QDateTime::fromString(text, format);
            if (parsed.isValid()) {
                // Sets the spec without converting, so the written clock fields are taken as UTC
                // as they stand.
                parsed.setTimeSpec(Qt::UTC);
                return QVariant(parsed);
            }
        }
        // Texts with a zone suffix or fractional seconds match none of the formats and are
        // refused.
        return std::nullopt;
    }

    static std::optional<QVariant> base64(const QString &text)
    {
        // Line breaks are common in base64 texts (Python writes one every 76 characters).
        QByteArray compact;
        // Whitespace anywhere is dropped before decoding; a non-ASCII character cannot be base64,
        // so it fails at once.
        compact.reserve(text.size());
        for (QChar c : text) {
            if (c.isSpace())
                continue;
            if (c.unicode() > 0x7F)
                return std::nullopt;
            compact.append(char(c.unicode()));
        }
        QByteArray::FromBase64Result decoded
            = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        // AbortOnBase64DecodingErrors makes a bad character or bad padding fail instead of being
        // skipped.
        if (!decoded)
            return std::nullopt;
        return QVariant(decoded.decoded);
    }

    // Called with <array> just read.
    std::optional<QVariant> array(int depth)
    {
        // The grammar requires <data> inside <array>; <array><data></data></array> gives an empty
        // list.
        if (!expectStart(QLatin1String("data")))
            return std::nullopt;
        QVariantList items;
        for (;;) {
            const QXmlStreamReader::TokenType token = next();
            if (token == QXmlStreamReader::EndElement && m_reader.qualifiedName() == QLatin1String("data"))
                break;
            if (!isStart(token, QLatin1String("value"))) {
                unexpected(token, QStringLiteral("<value> or </data>"));
                return std::nullopt;
            }
            // Items sit one level deeper than the array's own <value>.
            std::optional<QVariant> item = value(depth + 1);
            if (!item)
                return std::nullopt;
            items.append(std::move(*item));
        }
        if (!expectEnd(QLatin1String("array")))
            return std::nullopt;
        return QVariant(items);
    }

    // Called with <struct> just read.
    std::optional<QVariant> structure(int depth)
    {
        // Members are collected into a QVariantMap, so the decoded keys come out in sorted order,
        // not document order.
        QVariantMap members;
        for (;;) {
            const QXmlStreamReader::TokenType token = next();
            if (token == QXmlStreamReader::EndElement && m_reader.qualifiedName() == QLatin1String("struct"))
                break;
            if (!isStart(token, QLatin1String("member"))) {
                unexpected(token, QStringLiteral("<member> or </struct>"));
                return std::nullopt;
            }
            if (!expectStart(QLatin1String("name")))
                return std::nullopt;
            // Member names are kept untrimmed and may be empty.
            const std::optional<QString> name = elementText();
            if (!name || !expectStart(QLatin1String("value")))
                return std::nullopt;
            // Checked before the member's value is read, so the error is raised at the second
            // occurrence.
            if (members.contains(*name)) {
                fail(QStringLiteral("the struct member \"%1\" appears twice").arg(name->left(40)));
                return std::nullopt;
            }
            std::optional<QVariant> member = value(depth + 1);
            if (!member || !expectEnd(QLatin1String("member")))
                return std::nullopt;
            members.insert(*name, std::move(*member));
        }
        return QVariant(members);
    }

    // Called with <param> just read; returns after </param>.
    std::optional<QVariant> param()
    {
        // Each parameter is a single top-level value at depth 1.
        if (!expectStart(QLatin1String("value")))
            return std::nullopt;
        std::optional<QVariant> v = value(1);
        if (!v || !expectEnd(QLatin1String("param")))
            return std::nullopt;
        return v;
    }

    // Accepts exactly one of two forms, <params> with one <param> or <fault>, followed by nothing
    // but </methodResponse> and the end of the document.
    XmlRpcResponse response()
    {
        XmlRpcResponse out;
        if (!expectStart(QLatin1String("methodResponse")))
            return malformed();
        const QXmlStreamReader::TokenType token = next();
        if (isStart(token, QLatin1String("params"))) {
            // A response carries exactly one <param>; a second one fails at expectEnd("params").
            if (!expectStart(QLatin1String("param")))
                return malformed();
            std::optional<QVariant> result = param();
            if (!result || !expectEnd(QLatin1String("params")))
                return malformed();
            out.kind = XmlRpcResponse::Kind::Result;
            out.result = std::move(*result);
        } else if (isStart(token, QLatin1String("fault"))) {
            if (!expectStart(QLatin1String("value")))
                return malformed();
            // The fault value is parsed like any other value, and its shape is checked afterwards.
            const std::optional<QVariant> detail = value(1);
            if (!detail || !expectEnd(QLatin1String("fault")))
                return malformed();
            if (!faultDetail(*detail, &out))
                return malformed();
            out.kind = XmlRpcResponse::Kind::Fault;
        } else {
            unexpected(token, QStringLiteral("<params> or <fault>"));
            return malformed();
        }
        // Trailing elements or text after </methodResponse> make the whole response malformed.
        if (!expectEnd(QLatin1String("methodResponse")) || !expectEndOfDocument())
            return malformed();
        return out;
    }

    // The text is what the user is shown, so a fault is read for it even when its code is of
    // another kind than the published int, or missing; such a code reads as 0.
    bool faultDetail(const QVariant &detail, XmlRpcResponse *out)
    {
        // The map is read before the type check; the checks below still reject a detail that was
        // not a struct.
        const QVariantMap map = detail.toMap();
        const QVariant code = map.value(QStringLiteral("faultCode"));
        const QVariant text = map.value(QStringLiteral("faultString"));
        if (detail.typeId() != QMetaType::QVariantMap || text.typeId() != QMetaType::QString)
            return fail(QStringLiteral("a fault must be a struct with a string faultString"));
        // For example, a faultCode sent as <i8>4</i8> or <string>4</string> reads as 0.
        out->faultCode = code.typeId() == QMetaType::Int ? code.toInt() : 0;
        out->faultString = text.toString();
        return true;
    }

    // Reads a methodCall: a method name that is not empty once trimmed, an optional params block
    // with any number of param elements, and nothing after </methodCall>.
    XmlRpcRequest request()
    {
        XmlRpcRequest out;
        if (!expectStart(QLatin1String("methodCall")) || !expectStart(QLatin1String("methodName")))
            return invalidRequest();
        const std::optional<QString> name = elementText();
        if (!name)
            return invalidRequest();
        // Spaces around the name are trimmed; its characters are not otherwise checked here.
        out.methodName = name->trimmed();
        if (out.methodName.isEmpty()) {
            fail(QStringLiteral("the method name is empty"));
            return invalidRequest();
        }
        QXmlStreamReader::TokenType token = next();
        // <params> may be left out entirely when there are none.
        if (isStart(token, QLatin1String("params"))) {
            for (;;) {
                token = next();
                if (token == QXmlStreamReader::EndElement && m_reader.qualifiedName() == QLatin1String("params"))
                    break;
                if (!isStart(token, QLatin1String("param"))) {
                    unexpected(token, QStringLiteral("<param> or </params>"));
                    return invalidRequest();
                }
                std::optional<QVariant> p = param();
                if (!p)
                    return invalidRequest();
                out.params.append(std::move(*p));
            }
            // Moves past </params> so that the check below sees the token after it.
            token = next();
        }
        // The token here is either the one after </params> or the one after </methodName>.
        if (!(token == QXmlStreamReader::EndElement && m_reader.qualifiedName() == QLatin1String("methodCall"))) {
            unexpected(token, QStringLiteral("</methodCall>"));
            return invalidRequest();
        }
        if (!expectEndOfDocument())
            return invalidRequest();
        return out;
    }

private:
    // Falls back to a generic message when parsing stopped without a recorded reason.
    XmlRpcResponse malformed()
    {
        XmlRpcResponse out;
        out.kind = XmlRpcResponse::Kind::Malformed;
        out.error = m_error.isEmpty() ? QStringLiteral("not an XML-RPC response") : m_error;
        return out;
    }

    // Falls back to a generic message when parsing stopped without a recorded reason.
    XmlRpcRequest invalidRequest()
    {
        XmlRpcRequest out;
        out.error = m_error.isEmpty() ? QStringLiteral("not an XML-RPC request") : m_error;
        return out;
    }

    QXmlStreamReader m_reader;
    // Held by value, so the caller's limits object need not outlive the Parser.
    XmlRpcLimits m_limits;
    QString m_error;
};

// Message for a document over the byte limit, which is checked before any parsing.
QString tooLarge(qsizetype size, const XmlRpcLimits &limits)
{
    return QStringLiteral("the document has %1 bytes, more than the limit of %2").arg(size).arg(limits.maxBytes);
}

} // namespace

XmlRpcResponse XmlRpcDecoder::decodeResponse(const QByteArray &document, const XmlRpcLimits &limits)
{
    // The size is counted in raw bytes before any XML is read; on excess only error is set.
    if (document.size() > limits.maxBytes) {
        XmlRpcResponse out;
        out.error = tooLarge(document.size(), limits);
        return out;
    }
    Parser parser(document, limits);
    return parser.response();
}

XmlRpcRequest XmlRpcDecoder::decodeRequest(const QByteArray &document, const XmlRpcLimits &limits)
{
    if (document.size() > limits.maxBytes) {
        XmlRpcRequest out;
        out.error = tooLarge(document.size(), limits);
        return out;
    }
    Parser parser(document, limits);
    return parser.request();
}
