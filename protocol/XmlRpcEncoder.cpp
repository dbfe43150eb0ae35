/*
 * Serialises QVariant values into XML-RPC request, response and fault documents as UTF-8 bytes. A
 * Writer appends to one QByteArray. Its text() escapes and validates characters, and value() wraps
 * each value in <value> and dispatches on its meta type through typedValue(). typedValue()
 * recurses into arrays and structs with a depth counter. On failure the reason goes to the
 * caller's error string and *document is left unwritten; encodeFault and appendText replace
 * characters XML cannot hold, so they do not fail.
 */
#include "protocol/XmlRpcEncoder.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Deeper values than this are refused; the decoder on the other side would refuse them anyway,
// and the bound keeps the recursion away from the stack's end.
constexpr int kMaxEncodeDepth = 256;

// Covers the XML 1.0 Char set: tab, LF, CR and the ranges listed; other C0 controls, surrogates,
// U+FFFE and U+FFFF are excluded.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// The error pointer may be null, in which case a failure returns false without a message.
class Writer {
public:
    explicit Writer(QString *error)
        : m_error(error)
    {
        // Reserves 4096 bytes up front to cut reallocations while a document is built.
        m_out.reserve(4096);
    }

    // Takes over an existing buffer so appendText can add to it in place; this writer reports no
    // error text.
    explicit Writer(QByteArray &&out)
        : m_out(std::move(out))
        , m_error(nullptr)
    {
    }

    QByteArray &out() { return m_out; }

    void raw(const char *text) { m_out.append(text); }

    // Appends text escaped for element content. With replaceInvalid, characters XML cannot carry
    // become U+FFFD instead of failing.
    bool text(const QString &value, bool replaceInvalid = false)
    {
        const char16_t *p = reinterpret_cast<const char16_t *>(value.constData());
        const char16_t *end = p + value.size();
        while (p < end) {
            // Works in UTF-16 units, joining a surrogate pair into one code point first.
            char32_t c = *p++;
            if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
                c = QChar::surrogateToUcs4(char16_t(c), *p++);
            } else if (QChar::isSurrogate(c)) {
                c = 0xFFFF; // a lone surrogate: never valid
            }
            // U+0001, for example, fails here, or becomes U+FFFD when replaceInvalid is set.
            if (!isXmlChar(c)) {
                if (!replaceInvalid)
                    return fail(QStringLiteral("text contains the character U+%1, which XML cannot carry")
                                    .arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
                c = 0xFFFD;
            }
            switch (c) {
            case '&':
                m_out.append("&amp;");
                break;
            case '<':
                m_out.append("&lt;");
                break;
            // '>' is escaped too, so "]]>" can never appear in the output.
            case '>':
                m_out.append("&gt;");
                break;
            case '\r':
                // A literal CR would be normalised to LF by every XML reader.
                m_out.append("&#13;");
                break;
            default:
                // Quotes need no escape, because this text is only ever written as element
                // content.
                appendUtf8(c);
            }
        }
        return true;
    }

    bool value(const QVariant &v, int depth)
    {
        // Depth starts at 1 for each top-level param or result, and each array item or struct
        // member adds one, so the 257th level fails before its <value> is written.
        if (depth > kMaxEncodeDepth)
            return fail(QStringLiteral("values are nested deeper than %1 levels").arg(kMaxEncodeDepth));
        m_out.append("<value>");
        if (!typedValue(v, depth))
            return false;
        m_out.append("</value>");
        return true;
    }

    // Unlike the decoder's fail, this overwrites; callers return at the first false.
    bool fail(const QString &reason)
    {
        if (m_error)
            *m_error = reason;
        return false;
    }

private:
    // Encodes one code point as UTF-8, so U+00E9 gives 0xC3 0xA9; text() passes only valid XML
    // characters, so no surrogate reaches here.
    void appendUtf8(char32_t c)
    {
        if (c < 0x80) {
            m_out.append(char(c));
        } else if (c < 0x800) {
            m_out.append(char(0xC0 | (c >> 6)));
            m_out.append(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            m_out.append(char(0xE0 | (c >> 12)));
            m_out.append(char(0x80 | ((c >> 6) & 0x3F)));
            m_out.append(char(0x80 | (c & 0x3F)));
        } else {
            m_out.append(char(0xF0 | (c >> 18)));
            m_out.append(char(0x80 | ((c >> 12) & 0x3F)));
            m_out.append(char(0x80 | ((c >> 6) & 0x3F)));
            m_out.append(char(0x80 | (c & 0x3F)));
        }
    }

    bool integer(const QVariant &v)
    {
        bool ok = false;
        qlonglong n = 0;
        // Unsigned 64-bit types are range-checked in unsigned form, so 3000000000 is refused
        // without going through a signed conversion.
        if (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong) {
            const qulonglong u = v.toULongLong(&ok);
            ok = ok && u <= qulonglong(std::numeric_limits<qint32>::max());
            n = qlonglong(u);
        } else {
            // Every other integer type, unsigned ones up to 32 bits included, fits in qlonglong.
            n = v.toLongLong(&ok);
        }
        // Values outside 32 bits are refused rather than sent as i8, so only <int> is ever
        // written.
        if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            return fail(QStringLiteral("the integer %1 is outside the 32-bit range of XML-RPC").arg(v.toString()));
        m_out.append("<int>");
        m_out.append(QByteArray::number(n));
        m_out.append("</int>");
        return true;
    }

    bool real(double d)
    {
        if (!std::isfinite(d))
            return fail(QStringLiteral("XML-RPC has no representation for %1").arg(d));
        // The grammar of the published format has no exponent, so write the shortest fixed
        // notation that reads back to the same double.
        char buffer[400];
        // With chars_format::fixed and no precision, to_chars gives the shortest fixed digits that
        // read back to d: 0.1 gives "0.1" and 1e20 gives "100000000000000000000"; 400 bytes hold
        // any finite double written this way.
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
        if (ec != std::errc())
            return fail(QStringLiteral("could not write the double %1").arg(d));
        m_out.append("<double>");
        m_out.append(buffer, end - buffer);
        m_out.append("</double>");
        return true;
    }

    bool dateTime(const QDateTime &dt)
    {
        if (!dt.isValid())
            return fail(QStringLiteral("an invalid date cannot be sent"));
        // Converted to UTC first, so the written clock time matches the decoder's reading of it as
        // UTC.
        const QDateTime utc = dt.toUTC();
        // The yyyy pattern needs a year from 0 to 9999.
        if (utc.date().year() < 0 || utc.date().year() > 9999)
            return fail(QStringLiteral("the date %1 has no four-digit year").arg(utc.toString(Qt::ISODate)));
        m_out.append("<dateTime.iso8601>");
        // Written in the compact form with colons, the first form the decoder tries.
        m_out.append(utc.toString(QStringLiteral("yyyyMMdd'T'HH:mm:ss")).toLatin1());
        m_out.append("</dateTime.iso8601>");
        return true;
    }

    bool member(const QString &name, const QVariant &v, int depth)
    {
        m_out.append("<member><name>");
        // The name is escaped but never replaced, so an invalid character in a key fails the whole
        // document.
        if (!text(name))
            return false;
        m_out.append("</name>");
        if (!value(v, depth + 1))
            return false;
        m_out.append("</member>");
        return true;
    }

    bool typedValue(const QVariant &v, int depth)
    {
        // Dispatches on the stored type, not on what the value could convert to, so a QString
        // holding "5" is sent as <string>.
        switch (v.typeId()) {
        // An invalid QVariant and nullptr both become <nil/>, which the decoder reads back as a
        // null QVariant.
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            m_out.append("<nil/>");
            return true;
        case QMetaType::QString:
            m_out.append("<string>");
            if (!text(v.toString()))
                return false;
            m_out.append("</string>");
            return true;
        case QMetaType::Bool:
            m_out.append(v.toBool() ? "<boolean>1</boolean>" : "<boolean>0</boolean>");
            return true;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return integer(v);
        case QMetaType::Double:
        case QMetaType::Float:
            return real(v.toDouble());
        case QMetaType::QDateTime:
            return dateTime(v.toDateTime());
        case QMetaType::QByteArray:
            m_out.append("<base64>");
            // The base64 is written on a single line, with no breaks.
            m_out.append(v.toByteArray().toBase64());
            m_out.append("</base64>");
            return true;
        // A QStringList becomes an array of strings through toList.
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            m_out.append("<array><data>");
            const QVariantList items = v.toList();
            for (const QVariant &item : items) {
                if (!value(item, depth + 1))
                    return false;
            }
            m_out.append("</data></array>");
            return true;
        }
        case QMetaType::QVariantMap: {
            m_out.append("<struct>");
            // QVariantMap iterates in key order, so the members come out sorted.
            const QVariantMap map = v.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (!member(it.key(), it.value(), depth))
                    return false;
            }
            m_out.append("</struct>");
            return true;
        }
        case QMetaType::QVariantHash: {
            // Sorted, so the same record always gives the same document.
            const QVariantHash hash = v.toHash();
            QStringList keys = hash.keys();
            std::sort(keys.begin(), keys.end());
            m_out.append("<struct>");
            for (const QString &key : std::as_const(keys)) {
                if (!member(key, hash.value(key), depth))
                    return false;
            }
            m_out.append("</struct>");
            return true;
        }
        default:
            if (v.metaType() == QMetaType::fromType<XmlRpcEncodedValue>()) {
                // The bytes are inserted as they are, with no escaping and no depth check.
                m_out.append(v.value<XmlRpcEncodedValue>().xml);
                return true;
            }
            // A type such as QPoint or QUrl ends up here.
            return fail(QStringLiteral("a value of type %1 has no XML-RPC form").arg(QLatin1String(v.typeName())));
        }
    }

    QByteArray m_out;
    QString *m_error;
};

} // namespace

// Moves the caller's buffer into a Writer and back, so the text is appended without copying the
// buffer; invalid characters become U+FFFD.
void XmlRpcEncoder::appendText(QByteArray &out, const QString &text)
{
    Writer writer(std::move(out));
    writer.text(text, true);
    out = std::move(writer.out());
}

bool XmlRpcEncoder::isValidMethodName(const QString &methodName)
{
    // Only ASCII letters, digits and the characters _ . : / are allowed, so the name needs no
    // escaping.
    if (methodName.isEmpty())
        return false;
    return std::all_of(methodName.cbegin(), methodName.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '.'
            || u == ':' || u == '/';
    });
}

bool XmlRpcEncoder::encodeRequest(
    const QString &methodName, const QVariantList &params, QByteArray *document, QString *error)
{
    Writer writer(error);
    if (!isValidMethodName(methodName))
        return writer.fail(QStringLiteral("\"%1\" is not a valid XML-RPC method name").arg(methodName));
    writer.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodCall><methodName>");
    // The name has passed isValidMethodName, so this text call cannot fail.
    writer.text(methodName);
    // <params> is always written, even for an empty list.
    writer.raw("</methodName><params>");
    for (const QVariant &param : params) {
        writer.raw("<param>");
        // On failure *document is left untouched, and the partial output is discarded with the
        // Writer.
        if (!writer.value(param, 1))
            return false;
        writer.raw("</param>");
    }
    writer.raw("</params></methodCall>\n");
    *document = std::move(writer.out());
    return true;
}

bool XmlRpcEncoder::encodeResponse(const QVariant &result, QByteArray *document, QString *error)
{
    Writer writer(error);
    writer.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse><params><param>");
    // A response carries exactly one value; as with requests, *document is set only on success.
    if (!writer.value(result, 1))
        return false;
    writer.raw("</param></params></methodResponse>\n");
    *document = std::move(writer.out());
    return true;
}

QByteArray XmlRpcEncoder::encodeFault(int faultCode, const QString &faultString)
{
    // Cannot fail: the code is written as a decimal int, and invalid characters in the text become
    // U+FFFD.
    Writer writer(nullptr);
    writer.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse><fault><value><struct>"
               "<member><name>faultCode</name><value><int>");
    writer.out().append(QByteArray::number(faultCode));
    writer.raw("</int></value></member><member><name>faultString</name><value><string>");
    writer.text(faultString, true);
    writer.raw("</string></value></member></struct></value></fault></methodResponse>\n");
    return std::move(writer.out());
}
