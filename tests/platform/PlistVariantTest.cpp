/*
 * Checks PlistVariant::toData and fromData. A tree with one value of each supported kind must
 * survive a write and a read in both XML and binary form. Input that is not a property list, holds
 * a UTF-16 string with a NUL inside, or nests too deep must read as an empty optional. A last test
 * reads lists written by Python's plistlib through a python3 child process, so it needs python3 on
 * the path.
 */
#include "platform/PlistVariant.h"

#include <QDateTime>
#include <QProcess>
#include <gtest/gtest.h>

using PlistVariant::Format;

namespace {

// One entry per value kind. The text mixes letters outside ASCII with quote, angle and ampersand
// characters that XML must escape. big is 2^40 = 1099511627776 and so needs more than 32 bits, and
// bytes begins with a NUL.
QVariantMap sampleTree()
{
    return QVariantMap {
        { QStringLiteral("text"), QStringLiteral("Ærø – 日本 \"<&>\"") },
        { QStringLiteral("negative"), qint64(-42) },
        { QStringLiteral("big"), qint64(1) << 40 },
        { QStringLiteral("real"), 2.5 },
        { QStringLiteral("yes"), true },
        { QStringLiteral("bytes"), QByteArray("\x00\x01\xff", 3) },
        { QStringLiteral("when"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC) },
        { QStringLiteral("list"), QVariantList { QStringLiteral("a"), qint64(1), QVariantMap {} } },
        { QStringLiteral("uid"), QVariant::fromValue(PlistVariant::Uid { 7 }) },
    };
}

} // namespace

TEST(PlistVariant, RoundTripsEveryTypeInBothFormats)
{
    for (Format format : { Format::Xml, Format::Binary }) {
        const QVariantMap tree = sampleTree();
        // Writes and reads back in the same format; an empty optional here would mean the reader
        // refuses what the writer produced.
        const auto back = PlistVariant::fromData(PlistVariant::toData(tree, format));
        ASSERT_TRUE(back.has_value());
        const QVariantMap map = back->toMap();
        // Each value is checked after conversion to its expected type rather than by comparing the
        // whole map.
        EXPECT_EQ(map.value(QStringLiteral("text")).toString(), tree.value(QStringLiteral("text")).toString());
        EXPECT_EQ(map.value(QStringLiteral("negative")).toLongLong(), -42);
        EXPECT_EQ(map.value(QStringLiteral("big")).toLongLong(), qint64(1) << 40);
        EXPECT_DOUBLE_EQ(map.value(QStringLiteral("real")).toDouble(), 2.5);
        EXPECT_TRUE(map.value(QStringLiteral("yes")).toBool());
        EXPECT_EQ(map.value(QStringLiteral("bytes")).toByteArray(), QByteArray("\x00\x01\xff", 3));
        EXPECT_EQ(map.value(QStringLiteral("when")).toDateTime().toSecsSinceEpoch(), 1700000000);
        // Only the length of the nested list is checked: three items, counting the empty map.
        EXPECT_EQ(map.value(QStringLiteral("list")).toList().size(), 3);
        if (format == Format::Binary) {
            // The XML form has no UID type; libplist writes it as a CF$UID dictionary.
            EXPECT_EQ(map.value(QStringLiteral("uid")).value<PlistVariant::Uid>().value, 7u);
        }
    }
}

TEST(PlistVariant, RefusesWhatIsNotAPropertyList)
{
    // Empty input, plain text, a binary header followed by bytes that form no valid list, and XML
    // cut off after a key that has no value.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("not a plist"),
        QByteArray("bplist00\xff\xff\xff", 11),
        QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>"),
    };
    for (const QByteArray &bytes : cases)
        EXPECT_FALSE(PlistVariant::fromData(bytes).has_value()) << bytes.toStdString();
}

// A UTF-16 string with U+0000 inside, as a value or as a key, makes libplist's getters abort the
// process; such a binary list is refused, while the same list without the NUL reads.
TEST(PlistVariant, RefusesBinaryStringsWithANulInside)
{
    const struct {
        const char *label;
        const char *hex;
        bool readable;
    } cases[] = {
        { "value",
            "62706c6973743030d10102516b6300e900000062080b0d0000000000000101000000000000000300000000000000000000"
            "000000000014",
            false },
        { "key",
            "62706c6973743030d101026300e9000000625176080b1200000000000001010000000000000003000000000000000000"
            "00000000000014",
            false },
        { "in an array, without NUL",
            "62706c6973743030d10102516ba203046200e900625178080b0d1015000000000000010100000000000000050000000000000000"
            "0000000000000017",
            true },
    };
    // Each hex string is turned into bytes and read; readable says whether a tree must come back.
    for (const auto &c : cases) {
        const auto tree = PlistVariant::fromData(QByteArray::fromHex(c.hex));
        EXPECT_EQ(tree.has_value(), c.readable) << c.label;
    }
    // The readable case is parsed again to check that the first string of its array arrives whole.
    const auto tree = PlistVariant::fromData(QByteArray::fromHex(cases[2].hex));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->toMap().value(QStringLiteral("k")).toList().value(0).toString(), QStringLiteral("\u00e9b"));
}

TEST(PlistVariant, RefusesTreesDeeperThanItsLimit)
{
    // 400 nested arrays, above the 256 levels the structure guard accepts by default, so the read
    // must fail rather than build the tree.
    QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 400; ++i)
        xml += "<array>";
    for (int i = 0; i < 400; ++i)
        xml += "</array>";
    xml += "</plist>";
    EXPECT_FALSE(PlistVariant::fromData(xml).has_value());
}

TEST(PlistVariant, ReadsWhatPythonPlistlibWrites)
{
    // The script writes one dictionary to standard output, in binary form when its argument is b
    // and as XML otherwise.
    const QString script = QStringLiteral("import plistlib,sys\n"
                                          "d={'Region':1,'name':'Argent Dawn','neg':-3,'ok':True,'list':['a','b']}\n"
                                          "sys.stdout.buffer.write(plistlib.dumps(d, fmt=plistlib.FMT_BINARY if "
                                          "sys.argv[1]=='b' else plistlib.FMT_XML))\n");
    for (const char *kind : { "b", "x" }) {
        QProcess python;
        python.start(QStringLiteral("python3"), { QStringLiteral("-c"), script, QString::fromLatin1(kind) });
        // Allows up to 10 s for python3 to start and finish; if the interpreter cannot be started,
        // this assertion fails.
        ASSERT_TRUE(python.waitForFinished(10000));
        // The child's whole standard output is taken as the list bytes, so any stray output from
        // the script would break the read.
        const auto tree = PlistVariant::fromData(python.readAllStandardOutput());
        ASSERT_TRUE(tree.has_value()) << kind;
        const QVariantMap map = tree->toMap();
        EXPECT_EQ(map.value(QStringLiteral("Region")).toLongLong(), 1);
        EXPECT_EQ(map.value(QStringLiteral("name")).toString(), QStringLiteral("Argent Dawn"));
        EXPECT_EQ(map.value(QStringLiteral("neg")).toLongLong(), -3);
        EXPECT_TRUE(map.value(QStringLiteral("ok")).toBool());
        EXPECT_EQ(map.value(QStringLiteral("list")).toStringList(),
            (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    }
}
