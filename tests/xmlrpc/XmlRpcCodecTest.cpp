/*
 * Checks the XML-RPC encoder and decoder against fixed tables. Each encode row must produce exact
 * <value> markup and decode back to the same value, each decode row must read a hand-written form,
 * and each malformed document must be refused with a reason and no result. Helpers wrap one value
 * in a methodResponse, cut the value back out of encoder output, and build nested lists or arrays
 * of a given depth to probe the nesting limits. Separate tests cover method calls, faults, and the
 * size and depth limits set through XmlRpcLimits.
 */
#include "protocol/XmlRpcDecoder.h"
#include "protocol/XmlRpcEncoder.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QPoint>

#include <cmath>
#include <limits>

namespace {

// Wraps one <value> element in a complete methodResponse with a single param, so decode rows only
// have to spell out the value itself.
QByteArray responseWith(const QByteArray &valueXml)
{
    return "<?xml version=\"1.0\"?>\n<methodResponse>\n  <params>\n    <param>" + valueXml
        + "</param>\n  </params>\n</methodResponse>\n";
}

// The <value> element the encoder writes for one value.
QByteArray encodedValue(const QVariant &value)
{
    QByteArray document;
    QString error;
    EXPECT_TRUE(XmlRpcEncoder::encodeResponse(value, &document, &error)) << error.toStdString();
    // Takes the bytes between the first <param> and the last </param>; adding 7, the length of
    // "<param>", skips the opening tag itself. If encoding fails, the EXPECT above reports it and
    // the bytes returned here mean nothing.
    const qsizetype begin = document.indexOf("<param>") + 7;
    const qsizetype end = document.lastIndexOf("</param>");
    return document.mid(begin, end - begin);
}

// Builds a UTC QDateTime. The decode rows expect dates read as UTC, and the encode row expects the
// clock fields written as given, with no zone suffix.
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// One row of the encode table: name becomes the test suffix, value goes into the encoder, and xml
// is both the exact markup expected out and the input handed back to the decoder.
struct EncodeCase {
    const char *name;
    QVariant value;
    QByteArray xml;
};

class EncodeTable : public testing::TestWithParam<EncodeCase> { };

TEST_P(EncodeTable, WritesTheValueAndReadsItBack)
{
    const EncodeCase &c = GetParam();
    EXPECT_EQ(encodedValue(c.value), c.xml);

    // Decodes the expected markup rather than the encoder's output, so the decoder check stands on
    // its own even when the encoding assertion above fails.
    const XmlRpcResponse decoded = XmlRpcDecoder::decodeResponse(responseWith(c.xml));
    // Stops this row if decoding did not give a result, so the comparisons below never run against
    // an empty result.
    ASSERT_TRUE(decoded.isResult()) << decoded.error.toStdString();
    // Only one int, one double, one array and one struct form exist on the wire. The expected
    // value therefore becomes what decoding can return: a QStringList becomes a QVariantList, a
    // QVariantHash becomes a QVariantMap, unsigned, long long and short become int, float becomes
    // double, and a nullptr variant becomes an invalid QVariant.
    QVariant expected = c.value;
    // Types XML-RPC folds together come back as their common form.
    if (expected.typeId() == QMetaType::QStringList)
        expected = expected.toList();
    else if (expected.typeId() == QMetaType::QVariantHash)
        expected = expected.toMap();
    else if (expected.typeId() == QMetaType::UInt || expected.typeId() == QMetaType::LongLong
        || expected.typeId() == QMetaType::Short)
        expected = expected.toInt();
    else if (expected.typeId() == QMetaType::Float)
        expected = expected.toDouble();
    else if (expected.typeId() == QMetaType::Nullptr)
        expected = QVariant();
    // Equality alone is not enough, because QVariant can compare numeric values of different types
    // as equal; the type check below catches a double that should have been an int.
    EXPECT_EQ(decoded.result, expected);
    EXPECT_EQ(decoded.result.typeId(), expected.typeId());
}

// Multi-byte UTF-8 text, expected to pass through the encoder as raw UTF-8 bytes rather than as
// character references.
const QString kUnicode = QString::fromUtf8("\xc3\xbc\xc3\xb1\xc3\xaf \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80");

// In these rows a null QString encodes as an empty <string>. A carriage return is written as &#13;
// because XML parsers turn a bare CR into LF. Quotes and apostrophes stay unescaped in text, and
// "]]>" has its > escaped. Ints use the full signed 32-bit range. Doubles are written positionally
// with no exponent, even for 1e21 and 1.5e-7. Struct members come out sorted by name for both map
// and hash, and empty bytes still write a <base64> element.
INSTANTIATE_TEST_SUITE_P(Types, EncodeTable,
    testing::Values(EncodeCase { "string", QStringLiteral("Orvyn"), "<value><string>Orvyn</string></value>" },
        EncodeCase { "emptyString", QString(), "<value><string></string></value>" },
        EncodeCase { "escaping", QStringLiteral("a<b&c>d \"q\" 'a'"),
            "<value><string>a&lt;b&amp;c&gt;d \"q\" 'a'</string></value>" },
        EncodeCase {
            "carriageReturnSurvives", QStringLiteral("a\r\nb\tc"), "<value><string>a&#13;\nb\tc</string></value>" },
        EncodeCase { "unicode", kUnicode, "<value><string>" + kUnicode.toUtf8() + "</string></value>" },
        EncodeCase {
            "markupLookalike", QStringLiteral("]]><![CDATA[x"), "<value><string>]]&gt;&lt;![CDATA[x</string></value>" },
        EncodeCase { "int", 42, "<value><int>42</int></value>" },
        EncodeCase { "negativeInt", -2147483647 - 1, "<value><int>-2147483648</int></value>" },
        EncodeCase { "unsignedInRange", QVariant(2147483647u), "<value><int>2147483647</int></value>" },
        EncodeCase { "longLongInRange", QVariant(qlonglong(-5)), "<value><int>-5</int></value>" },
        EncodeCase { "short", QVariant::fromValue<short>(7), "<value><int>7</int></value>" },
        EncodeCase { "true", true, "<value><boolean>1</boolean></value>" },
        EncodeCase { "false", false, "<value><boolean>0</boolean></value>" },
        EncodeCase { "double", 0.1, "<value><double>0.1</double></value>" },
        EncodeCase { "negativeDouble", -2.5, "<value><double>-2.5</double></value>" },
        EncodeCase { "wholeDouble", 3.0, "<value><double>3</double></value>" },
        EncodeCase { "largeDoubleWithoutExponent", 1e21, "<value><double>1000000000000000000000</double></value>" },
        EncodeCase { "smallDoubleWithoutExponent", 1.5e-7, "<value><double>0.00000015</double></value>" },
        EncodeCase { "float", QVariant(0.5f), "<value><double>0.5</double></value>" },
        EncodeCase { "dateTime", utc(1998, 7, 17, 14, 8, 55),
            "<value><dateTime.iso8601>19980717T14:08:55</dateTime.iso8601></value>" },
        EncodeCase { "base64", QByteArray("you can't read this!\0\xff", 22),
            "<value><base64>eW91IGNhbid0IHJlYWQgdGhpcyEA/w==</base64></value>" },
        EncodeCase { "emptyBase64", QByteArray(""), "<value><base64></base64></value>" },
        EncodeCase { "nil", QVariant(), "<value><nil/></value>" },
        EncodeCase { "nullptr", QVariant::fromValue(nullptr), "<value><nil/></value>" },
        EncodeCase { "emptyArray", QVariantList(), "<value><array><data></data></array></value>" },
        EncodeCase { "array", QVariantList { 1, QStringLiteral("two"), QVariant() },
            "<value><array><data><value><int>1</int></value><value><string>two</string></value>"
            "<value><nil/></value></data></array></value>" },
        EncodeCase { "stringList", QStringList { QStringLiteral("a"), QStringLiteral("b") },
            "<value><array><data><value><string>a</string></value><value><string>b</string></value>"
            "</data></array></value>" },
        EncodeCase { "struct",
            QVariantMap { { QStringLiteral("name"), QStringLiteral("Orvyn") }, { QStringLiteral("a&b"), 1 } },
            "<value><struct><member><name>a&amp;b</name><value><int>1</int></value></member>"
            "<member><name>name</name><value><string>Orvyn</string></value></member></struct></value>" },
        EncodeCase { "hashSorted", QVariantHash { { QStringLiteral("b"), 2 }, { QStringLiteral("a"), 1 } },
            "<value><struct><member><name>a</name><value><int>1</int></value></member>"
            "<member><name>b</name><value><int>2</int></value></member></struct></value>" },
        EncodeCase { "emptyStruct", QVariantMap(), "<value><struct></struct></value>" },
        EncodeCase { "nested",
            QVariantList { QVariantMap { { QStringLiteral("children"),
                QVariantList { QVariantMap { { QStringLiteral("name"), QString() } } } } } },
            "<value><array><data><value><struct><member><name>children</name><value><array><data>"
            "<value><struct><member><name>name</name><value><string></string></value></member></struct>"
            "</value></data></array></value></member></struct></value></data></array></value>" }),
    [](const testing::TestParamInfo<EncodeCase> &info) { return std::string(info.param.name); });

TEST(XmlRpcEncoder, WritesAMethodCallWithPositionalParams)
{
    QByteArray document;
    QString error;
    // Each positional param becomes its own <param> in list order. The call document starts with
    // an XML declaration naming UTF-8 and ends with a newline.
    ASSERT_TRUE(XmlRpcEncoder::encodeRequest(
        QStringLiteral("friends.search"), { QStringLiteral("u"), QStringLiteral("p"), 3 }, &document, &error));
    EXPECT_EQ(document,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodCall><methodName>friends.search"
        "</methodName><params><param><value><string>u</string></value></param><param><value>"
        "<string>p</string></value></param><param><value><int>3</int></value></param></params>"
        "</methodCall>\n");

    // Decodes the written call again, showing that the serving side reads back the same method
    // name and params.
    const XmlRpcRequest back = XmlRpcDecoder::decodeRequest(document);
    ASSERT_TRUE(back.isValid()) << back.error.toStdString();
    EXPECT_EQ(back.methodName, QStringLiteral("friends.search"));
    EXPECT_EQ(back.params, (QVariantList { QStringLiteral("u"), QStringLiteral("p"), 3 }));
}

// One input the encoder must reject: method is the method name, and value is the single param sent
// with it.
struct RefusedCase {
    const char *name;
    QString method;
    QVariant value;
};

class EncodeRefused : public testing::TestWithParam<RefusedCase> { };

TEST_P(EncodeRefused, ReportsWhyAndWritesNothing)
{
    // Pre-filled so the check below can show that a refused encode leaves the output as it was
    // instead of writing a partial document.
    QByteArray document("untouched");
    QString error;
    EXPECT_FALSE(XmlRpcEncoder::encodeRequest(GetParam().method, { GetParam().value }, &document, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(document, "untouched");
}

// Wraps the int 1 in depth nested lists: depth 0 is the bare int, and depth 2 is a list holding a
// list that holds 1.
QVariant deepList(int depth)
{
    QVariant v = 1;
    for (int i = 0; i < depth; ++i)
        v = QVariantList { v };
    return v;
}

// These rows cover ints just outside the signed 32-bit range on both sides (2^31 and -2^31-1), an
// all-ones 64-bit unsigned, NaN and infinity, and text XML 1.0 cannot hold: a control character, a
// lone surrogate and U+FFFE. They also cover an invalid date, a type with no XML-RPC form, a
// struct key with a control character, lists nested 300 deep, and method names that are empty or
// contain a space or markup.
INSTANTIATE_TEST_SUITE_P(Values, EncodeRefused,
    testing::Values(RefusedCase { "beyond32Bits", QStringLiteral("m"), QVariant(qlonglong(1) << 31) },
        RefusedCase { "below32Bits", QStringLiteral("m"), QVariant(-(qlonglong(1) << 31) - 1) },
        RefusedCase { "hugeUnsigned", QStringLiteral("m"), QVariant(~qulonglong(0)) },
        RefusedCase { "nan", QStringLiteral("m"), std::numeric_limits<double>::quiet_NaN() },
        RefusedCase { "infinity", QStringLiteral("m"), std::numeric_limits<double>::infinity() },
        RefusedCase { "controlCharacter", QStringLiteral("m"), QStringLiteral("a\x01z") },
        RefusedCase { "loneSurrogate", QStringLiteral("m"), QString(QChar(0xD800)) },
        RefusedCase { "nonCharacter", QStringLiteral("m"), QString(QChar(0xFFFE)) },
        RefusedCase { "invalidDate", QStringLiteral("m"), QDateTime() },
        RefusedCase { "unknownType", QStringLiteral("m"), QPoint(1, 2) },
        RefusedCase { "badMemberName", QStringLiteral("m"), QVariantMap { { QStringLiteral("a\x02"), 1 } } },
        RefusedCase { "tooDeep", QStringLiteral("m"), deepList(300) },
        RefusedCase { "methodWithSpace", QStringLiteral("friends all"), 1 },
        RefusedCase { "methodWithMarkup", QStringLiteral("a<b"), 1 }, RefusedCase { "emptyMethod", QString(), 1 }),
    [](const testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

TEST(XmlRpcEncoder, FaultAlwaysWritesAndReplacesWhatXmlCannotCarry)
{
    // encodeFault returns the document directly and has no error path. It writes even when the
    // message contains a control character, which comes back as a replacement character, while the
    // markup and percent sign come back unchanged.
    const QByteArray document = XmlRpcEncoder::encodeFault(4, QStringLiteral("bad \x01 <input> 100%"));
    const XmlRpcResponse back = XmlRpcDecoder::decodeResponse(document);
    ASSERT_TRUE(back.isFault()) << back.error.toStdString();
    EXPECT_EQ(back.faultCode, 4);
    EXPECT_EQ(back.faultString, QString::fromUtf8("bad \xef\xbf\xbd <input> 100%"));
}

// One hand-written <value> form and the QVariant the decoder must produce from it, compared by
// value and by type.
struct DecodeCase {
    const char *name;
    QByteArray xml;
    QVariant expected;
};

class DecodeTable : public testing::TestWithParam<DecodeCase> { };

TEST_P(DecodeTable, ReadsTheValue)
{
    const XmlRpcResponse decoded = XmlRpcDecoder::decodeResponse(responseWith(GetParam().xml));
    ASSERT_TRUE(decoded.isResult()) << decoded.error.toStdString();
    EXPECT_EQ(decoded.result, GetParam().expected);
    EXPECT_EQ(decoded.result.typeId(), GetParam().expected.typeId());
}

// In these rows a <value> with no type element is a string and keeps its spaces, but whitespace
// around a typed element is ignored. Empty or self-closed string forms give an empty QString. i4
// reads like int, and int accepts a plus sign and padding. i8 yields a qlonglong. Dates are read
// in both basic and extended ISO 8601 form, and base64 may contain CR or LF line breaks. Character
// references and CDATA are read, while comments and processing instructions are skipped.
INSTANTIATE_TEST_SUITE_P(Forms, DecodeTable,
    testing::Values(DecodeCase { "untypedIsString", "<value>Kaldun</value>", QStringLiteral("Kaldun") },
        DecodeCase { "untypedKeepsSpaces", "<value>  two  words </value>", QStringLiteral("  two  words ") },
        DecodeCase { "emptyUntyped", "<value></value>", QString() },
        DecodeCase { "selfClosedUntyped", "<value/>", QString() },
        DecodeCase { "emptyString", "<value><string/></value>", QString() },
        DecodeCase { "stringKeepsSpaces", "<value><string> a </string></value>", QStringLiteral(" a ") },
        DecodeCase { "spacesAroundType", "<value>\n  <int>5</int>\n</value>", 5 },
        DecodeCase { "entities", "<value><string>&lt;&amp;&gt;&quot;&apos;&#x1F600;&#13;</string></value>",
            QString::fromUtf8("<&>\"'\xf0\x9f\x98\x80\r") },
        DecodeCase { "cdata", "<value><string><![CDATA[<b>&]]></string></value>", QStringLiteral("<b>&") },
        DecodeCase { "commentInside", "<value><string>a<!-- note -->b</string></value>", QStringLiteral("ab") },
        DecodeCase { "i4", "<value><i4>-12</i4></value>", -12 },
        DecodeCase { "intWithPlusAndSpaces", "<value><int> +7 </int></value>", 7 },
        DecodeCase { "intLimits", "<value><int>2147483647</int></value>", 2147483647 },
        DecodeCase { "i8", "<value><i8>4294967296</i8></value>", QVariant(qlonglong(4294967296)) },
        DecodeCase { "booleanTrue", "<value><boolean>1</boolean></value>", true },
        DecodeCase { "booleanFalse", "<value><boolean>0</boolean></value>", false },
        DecodeCase { "double", "<value><double>-0.5</double></value>", -0.5 },
        DecodeCase { "doubleWithExponent", "<value><double>1e-07</double></value>", 1e-7 },
        DecodeCase { "doubleWithoutFraction", "<value><double>12</double></value>", 12.0 },
        DecodeCase { "dateTimeBasic", "<value><dateTime.iso8601>20261211T19:51:55</dateTime.iso8601></value>",
            utc(2026, 12, 11, 19, 51, 55) },
        DecodeCase { "dateTimeExtended", "<value><dateTime.iso8601>2026-12-11T19:51:55</dateTime.iso8601></value>",
            utc(2026, 12, 11, 19, 51, 55) },
        DecodeCase { "base64WithLineBreaks", "<value><base64>eW91IGNh\nbid0IHJl\r\nYWQgdGhpcyE=\n</base64></value>",
            QByteArray("you can't read this!") },
        DecodeCase { "nil", "<value><nil/></value>", QVariant() },
        DecodeCase { "nilWithEndTag", "<value><nil></nil></value>", QVariant() },
        DecodeCase { "emptyArray", "<value><array><data/></array></value>", QVariantList() },
        DecodeCase { "arrayOfUntyped",
            "<value><array><data><value>a</value><value><int>1</int></value>"
            "</data></array></value>",
            QVariantList { QStringLiteral("a"), 1 } },
        DecodeCase { "structWithNullMember",
            "<value><struct><member><name>currentChar</name><value><nil/></value></member>"
            "<member><name>name</name><value>Sefa</value></member></struct></value>",
            QVariantMap {
                { QStringLiteral("currentChar"), QVariant() }, { QStringLiteral("name"), QStringLiteral("Sefa") } } },
        DecodeCase { "emptyStruct", "<value><struct/></value>", QVariantMap() },
        DecodeCase { "processingInstructionSkipped", "<?note x?><value><int>1</int></value>", 1 }),
    [](const testing::TestParamInfo<DecodeCase> &info) { return std::string(info.param.name); });

TEST(XmlRpcDecoder, NullIsToldApartFromEveryText)
{
    // Of these three forms, only the explicit <nil/> decodes to an invalid QVariant; the empty
    // untyped value and the text "nil" both stay valid strings.
    const XmlRpcResponse decoded = XmlRpcDecoder::decodeResponse(
        responseWith("<value><array><data><value><nil/></value><value></value><value><string>nil</string></value>"
                     "</data></array></value>"));
    ASSERT_TRUE(decoded.isResult());
    const QVariantList items = decoded.result.toList();
    ASSERT_EQ(items.size(), 3);
    EXPECT_FALSE(items[0].isValid());
    EXPECT_TRUE(items[1].isValid());
    EXPECT_TRUE(items[2].isValid());
}

TEST(XmlRpcDecoder, ReadsAFaultVerbatim)
{
    // The fault text keeps printf-style markers such as %@ and %d exactly as sent, and members may
    // come in either order.
    const XmlRpcResponse decoded = XmlRpcDecoder::decodeResponse(
        "<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
        "<member><name>faultString</name><value><string>No user %@ here, 100%d sure</string></value></member>"
        "<member><name>faultCode</name><value><int>3</int></value></member>"
        "</struct></value></fault></methodResponse>");
    ASSERT_TRUE(decoded.isFault()) << decoded.error.toStdString();
    EXPECT_EQ(decoded.faultCode, 3);
    EXPECT_EQ(decoded.faultString, QStringLiteral("No user %@ here, 100%d sure"));
    // A fault carries no result, so callers cannot mistake it for a successful reply.
    EXPECT_FALSE(decoded.result.isValid());
}

// Services written against other libraries send codes of other kinds, or none; their text is
// still what the user needs to read.
TEST(XmlRpcDecoder, AFaultCodeOfAnyKindKeepsTheFaultText)
{
    // Each row supplies only the faultCode member, or nothing. The faultString member is appended
    // after it, so the code comes first here, unlike the order in the fault test above.
    const struct {
        const char *name;
        const char *codeMember;
    } cases[] = {
        { "text", "<member><name>faultCode</name><value>E42</value></member>" },
        { "i8", "<member><name>faultCode</name><value><i8>4294967296</i8></value></member>" },
        { "double", "<member><name>faultCode</name><value><double>1.5</double></value></member>" },
        { "struct", "<member><name>faultCode</name><value><struct/></value></member>" },
        { "absent", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const XmlRpcResponse decoded
            = XmlRpcDecoder::decodeResponse(QByteArray("<methodResponse><fault><value><struct>") + c.codeMember
                + "<member><name>faultString</name><value>Try again later</value></member>"
                  "</struct></value></fault></methodResponse>");
        ASSERT_TRUE(decoded.isFault()) << decoded.error.toStdString();
        EXPECT_EQ(decoded.faultString, QStringLiteral("Try again later"));
        // A code that is text, 64-bit, a double or a struct, or a missing code, reads as 0 rather
        // than refusing the fault.
        EXPECT_EQ(decoded.faultCode, 0);
    }
}

// Builds depth levels of <value>, the innermost holding an int and each outer one an array holding
// the next. Depth 1 is the bare int value, and depth 3 puts two arrays around it. The closers are
// prepended so they close in reverse order of the openers.
QByteArray nestedArrays(int depth)
{
    QByteArray open, close;
    for (int i = 0; i < depth - 1; ++i) {
        open += "<value><array><data>";
        close.prepend("</data></array></value>");
    }
    return open + "<value><int>1</int></value>" + close;
}

// One document the decoder must refuse, named for the test suffix.
struct MalformedCase {
    const char *name;
    QByteArray document;
};

class MalformedTable : public testing::TestWithParam<MalformedCase> { };

TEST_P(MalformedTable, IsRefusedWithAReason)
{
    // Each document must be classed as malformed, not as fault or result, with a non-empty reason
    // and no result value.
    const XmlRpcResponse decoded = XmlRpcDecoder::decodeResponse(GetParam().document);
    EXPECT_TRUE(decoded.isMalformed());
    EXPECT_FALSE(decoded.error.isEmpty());
    EXPECT_FALSE(decoded.result.isValid());
}

// Declares entities in an internal DOCTYPE subset, one expanding to ten copies of another. The
// table expects the response refused, and the request test at the end expects decodeRequest to
// refuse it as well.
const QByteArray kLaughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
                           "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]>"
                           "<methodResponse><params><param><value>&lol2;</value></param></params></methodResponse>";
// Declares an external entity by SYSTEM identifier and uses it as the value; the decoder must
// refuse the document instead of resolving the entity.
const QByteArray kExternal = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                             "<methodResponse><params><param><value>&x;</value></param></params></methodResponse>";

// These rows expect a response to hold exactly one param with one value and nothing after the
// root. A value holds either text or one typed element, never both or two. Ints take only ASCII
// decimal digits within 32 bits, booleans only 0 or 1, and doubles must be finite and use a dot.
// Struct members need their name before their value, and names must be unique. A fault needs a
// string faultString inside a struct and cannot sit beside params. <float> and namespaced types
// are unknown.
INSTANTIATE_TEST_SUITE_P(Documents, MalformedTable,
    testing::Values(MalformedCase { "empty", "" }, MalformedCase { "notXml", "Internal Server Error" },
        MalformedCase { "html", "<html><body>502 Bad Gateway</body></html>" },
        MalformedCase { "truncated", responseWith("<value><int>1</int></value>").left(60) },
        MalformedCase { "wrongRoot", "<methodCall><params/></methodCall>" },
        MalformedCase { "noParams", "<methodResponse></methodResponse>" },
        MalformedCase { "emptyParams", "<methodResponse><params></params></methodResponse>" },
        MalformedCase { "twoParams",
            "<methodResponse><params><param><value>a</value></param><param><value>b"
            "</value></param></params></methodResponse>" },
        MalformedCase { "paramWithoutValue", "<methodResponse><params><param></param></params></methodResponse>" },
        MalformedCase { "trailingElement", responseWith("<value/>") + "<extra/>" },
        MalformedCase { "trailingText",
            "<methodResponse><params><param><value/></param></params>junk"
            "</methodResponse>" },
        MalformedCase { "unknownType", responseWith("<value><float>1.5</float></value>") },
        MalformedCase { "prefixedType", responseWith("<value xmlns:x=\"urn:x\"><x:int>1</x:int></value>") },
        MalformedCase { "textAndElement", responseWith("<value>a<int>1</int></value>") },
        MalformedCase { "twoTypes", responseWith("<value><int>1</int><int>2</int></value>") },
        MalformedCase { "elementInsideScalar", responseWith("<value><string><b>x</b></string></value>") },
        MalformedCase { "intWithLetters", responseWith("<value><int>12a</int></value>") },
        MalformedCase { "intEmpty", responseWith("<value><int></int></value>") },
        MalformedCase { "intHex", responseWith("<value><int>0x1F</int></value>") },
        MalformedCase { "intOverflow", responseWith("<value><int>2147483648</int></value>") },
        MalformedCase { "intArabicDigits", responseWith("<value><int>\xd9\xa3</int></value>") },
        MalformedCase { "booleanWord", responseWith("<value><boolean>true</boolean></value>") },
        MalformedCase { "booleanTwo", responseWith("<value><boolean>2</boolean></value>") },
        MalformedCase { "doubleNan", responseWith("<value><double>nan</double></value>") },
        MalformedCase { "doubleInfinity", responseWith("<value><double>1e999</double></value>") },
        MalformedCase { "doubleComma", responseWith("<value><double>1,5</double></value>") },
        MalformedCase { "doubleEmpty", responseWith("<value><double> </double></value>") },
        MalformedCase { "dateGarbage", responseWith("<value><dateTime.iso8601>yesterday</dateTime.iso8601></value>") },
        MalformedCase { "dateImpossible",
            responseWith("<value><dateTime.iso8601>20261332T25:00:00</dateTime.iso8601>"
                         "</value>") },
        MalformedCase { "base64Invalid", responseWith("<value><base64>@@@</base64></value>") },
        MalformedCase { "nilWithText", responseWith("<value><nil>x</nil></value>") },
        MalformedCase { "arrayWithoutData", responseWith("<value><array><value>1</value></array></value>") },
        MalformedCase { "dataWithText", responseWith("<value><array><data>x<value>1</value></data></array></value>") },
        MalformedCase { "memberWithoutValue",
            responseWith("<value><struct><member><name>a</name></member></struct>"
                         "</value>") },
        MalformedCase { "memberValueFirst",
            responseWith("<value><struct><member><value>1</value><name>a</name>"
                         "</member></struct></value>") },
        MalformedCase { "memberNamedTwice",
            responseWith("<value><struct><member><name>a</name><value>1</value>"
                         "</member><member><name>a</name><value>2</value></member>"
                         "</struct></value>") },
        MalformedCase { "structWithText", responseWith("<value><struct>x</struct></value>") },
        MalformedCase { "entityBomb", kLaughs }, MalformedCase { "externalEntity", kExternal },
        MalformedCase { "undeclaredEntity", responseWith("<value>&nbsp;</value>") },
        MalformedCase { "faultWithoutString",
            "<methodResponse><fault><value><struct><member><name>faultCode</name>"
            "<value><int>1</int></value></member></struct></value></fault>"
            "</methodResponse>" },
        MalformedCase { "faultStringAsInt",
            "<methodResponse><fault><value><struct><member><name>faultCode</name>"
            "<value><int>1</int></value></member><member><name>faultString</name>"
            "<value><int>2</int></value></member></struct></value></fault>"
            "</methodResponse>" },
        MalformedCase { "faultNotStruct", "<methodResponse><fault><value>oops</value></fault></methodResponse>" },
        MalformedCase { "faultAndParams",
            "<methodResponse><fault><value><struct><member><name>faultCode</name>"
            "<value><int>1</int></value></member><member><name>faultString</name>"
            "<value>x</value></member></struct></value></fault><params/>"
            "</methodResponse>" },
        MalformedCase { "tooDeep", responseWith(nestedArrays(65)) },
        MalformedCase { "farTooDeep", responseWith(nestedArrays(200000)) }),
    [](const testing::TestParamInfo<MalformedCase> &info) { return std::string(info.param.name); });

TEST(XmlRpcDecoder, AcceptsNestingUpToTheLimit)
{
    // Depth counts <value> levels as nestedArrays builds them. 64 passes with the default limits
    // while 65 fails in the malformed table, and with maxDepth 3, three levels pass but four do
    // not.
    EXPECT_TRUE(XmlRpcDecoder::decodeResponse(responseWith(nestedArrays(64))).isResult());

    XmlRpcLimits shallow;
    shallow.maxDepth = 3;
    EXPECT_TRUE(XmlRpcDecoder::decodeResponse(responseWith(nestedArrays(3)), shallow).isResult());
    EXPECT_TRUE(XmlRpcDecoder::decodeResponse(responseWith(nestedArrays(4)), shallow).isMalformed());
}

TEST(XmlRpcDecoder, RefusesADocumentOverTheSizeLimit)
{
    XmlRpcLimits small;
    small.maxBytes = 200;
    // Pads an untyped value with x bytes until the whole document is exactly 200 bytes. The pad
    // length is 200 minus the size of the same response with an empty value, so the limit is
    // reached but not passed.
    const QByteArray fits
        = responseWith("<value>" + QByteArray(200 - responseWith("<value></value>").size(), 'x') + "</value>");
    ASSERT_EQ(fits.size(), 200);
    EXPECT_TRUE(XmlRpcDecoder::decodeResponse(fits, small).isResult());

    // One trailing space puts the document a byte over the limit. The error text must name the
    // limit, which shows the size check ran rather than a parse failure.
    const XmlRpcResponse over = XmlRpcDecoder::decodeResponse(fits + " ", small);
    EXPECT_TRUE(over.isMalformed());
    EXPECT_TRUE(over.error.contains(QStringLiteral("200"))) << over.error.toStdString();
}

TEST(XmlRpcDecoder, ReadsRequestsForTheServingSide)
{
    // A call with no params element is valid and yields an empty list, so methods taking no
    // arguments can be served.
    const XmlRpcRequest bare = XmlRpcDecoder::decodeRequest(
        "<?xml version=\"1.0\"?><methodCall><methodName>friends.allStatus</methodName></methodCall>");
    ASSERT_TRUE(bare.isValid()) << bare.error.toStdString();
    EXPECT_EQ(bare.methodName, QStringLiteral("friends.allStatus"));
    EXPECT_TRUE(bare.params.isEmpty());

    // A missing methodName, or one holding only whitespace, makes the request invalid, as does the
    // entity-expansion document.
    EXPECT_FALSE(XmlRpcDecoder::decodeRequest("<methodCall><params/></methodCall>").isValid());
    EXPECT_FALSE(XmlRpcDecoder::decodeRequest("<methodCall><methodName> </methodName></methodCall>").isValid());
    EXPECT_FALSE(XmlRpcDecoder::decodeRequest(kLaughs).isValid());
}

} // namespace
