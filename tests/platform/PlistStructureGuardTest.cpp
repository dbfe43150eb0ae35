/*
 * Drives PlistStructureGuard::check over crafted binary and XML property lists and checks the
 * verdict it returns: Acceptable, TooDeep, TooManyValues or Malformed, with a reason given exactly
 * when the verdict is not Acceptable. Byte strings come from the hostileplist helpers and from
 * small local builders, and several cases corrupt a valid binary list by changing one byte.
 * Further tests show that the limits are set by the caller, that lists written through
 * PlistVariant and KeyedArchive pass, and that PlistVariant::fromData,
 * KeyedArchive::unarchiveObjectWithData and UserDefaults refuse over-deep or exploding input
 * instead of parsing it.
 */
#include "platform/PlistStructureGuard.h"
#include "platform/KeyedArchive.h"
#include "platform/PlistVariant.h"
#include "platform/UserDefaults.h"
#include "tests/fakes/HostilePlists.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace hostileplist;
using Verdict = PlistStructureGuard::Verdict;

namespace {

// Applies the default limits and keeps only the verdict, for checks where the reason text does not
// matter.
Verdict verdictOf(const std::string &bytes)
{
    return PlistStructureGuard::check(bytes.data(), bytes.size()).verdict;
}

// Works on a copy and overwrites the byte fromEnd places before the end: fromEnd 1 is the last
// byte, so on a 40-byte string fromEnd 25 hits index 15. fromEnd must lie between 1 and the
// length, or the index falls outside the string.
std::string withByte(std::string bytes, std::size_t fromEnd, char value)
{
    bytes[bytes.size() - fromEnd] = value;
    return bytes;
}

// Adds the XML declaration and the plist element around body, so a case only writes what sits
// inside plist.
std::string xmlList(const std::string &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// Plain concatenation: repeated("<array>", 3) gives three opening tags one after another, and
// times 0 gives an empty string.
std::string repeated(const std::string &part, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += part;
    return out;
}

const std::string kString = std::string("\x51") + "a"; // a one-character ASCII string object

// One table row: a label printed on failure, the bytes to check, and the verdict expected under
// the default limits.
struct GuardCase {
    const char *name;
    std::string bytes;
    Verdict verdict;
};

} // namespace

TEST(PlistStructureGuard, JudgesShapesAsLibplistWouldMeetThem)
{
    // 257 levels, one more than the 256 that pass. The comment and CDATA cases therefore stay
    // TooDeep only if the closing tags hidden before this part are not counted.
    const std::string deepXml = repeated("<array>", 257) + repeated("</array>", 257);
    // Most corruption rows start from nestedBinaryArrays(3) or a one-object binaryList and change
    // a single byte, so each one tests one broken field against otherwise valid bytes. The last
    // two rows show that bytes with no plist shape at all are passed on, while empty input is
    // refused.
    const GuardCase cases[] = {
        // Depth, binary: the outermost array counts as one level.
        { "binary 256 deep", nestedBinaryArrays(256), Verdict::Acceptable },
        { "binary 257 deep", nestedBinaryArrays(257), Verdict::TooDeep },
        { "binary 100000 deep", nestedBinaryArrays(100000), Verdict::TooDeep },
        { "binary dictionaries nested in values",
            binaryList({ std::string("\xD1") + '\x01' + '\x02', kString, std::string("\xD1") + '\x01' + '\x03',
                           std::string("\xA0") },
                0, 1, 1),
            Verdict::Acceptable },
        // Sharing is legitimate; only its expansion is bounded.
        { "binary diamond", binaryList({ arrayObject({ 1, 1, 1 }, 1), kString }, 0, 1, 1), Verdict::Acceptable },
        { "binary shared 40 levels", sharedBinaryArrays(40), Verdict::TooManyValues },
        { "binary shared 10 levels, more values than bytes", sharedBinaryArrays(10), Verdict::Acceptable },
        { "binary shared 11 levels, more values than 1,024", sharedBinaryArrays(11), Verdict::TooManyValues },
        { "binary long count form", binaryList({ arrayObject(std::vector<std::uint64_t>(20, 1), 1), kString }, 0, 1, 1),
            Verdict::Acceptable },
        // Broken tables.
        { "binary trailer cut off", nestedBinaryArrays(3).substr(0, 39), Verdict::Malformed },
        { "binary trailer missing its last byte", nestedBinaryArrays(3).substr(0, nestedBinaryArrays(3).size() - 1),
            Verdict::Malformed },
        { "binary reference size zero", withByte(nestedBinaryArrays(3), 25, '\0'), Verdict::Malformed },
        { "binary offset size nine", withByte(nestedBinaryArrays(3), 26, '\x09'), Verdict::Malformed },
        { "binary root outside the table", withByte(nestedBinaryArrays(3), 9, '\x07'), Verdict::Malformed },
        { "binary offset table past the end", withByte(nestedBinaryArrays(3), 2, '\x7F'), Verdict::Malformed },
        { "binary object offset into the table", binaryList({ arrayObject({}, 1) }, 0, 1, 1).replace(9, 1, "\x09"),
            Verdict::Malformed },
        { "binary object offset inside the header", binaryList({ arrayObject({}, 1) }, 0, 1, 1).replace(9, 1, "\x02"),
            Verdict::Malformed },
        { "binary reference out of range", binaryList({ arrayObject({ 5 }, 1) }, 0, 1, 1), Verdict::Malformed },
        { "binary count running into the table", binaryList({ std::string("\xAF\x10\xFF") }, 0, 1, 1),
            Verdict::Malformed },
        { "binary count of 16 bytes", binaryList({ std::string("\xAF\x14") + std::string(16, '\0') }, 0, 1, 1),
            Verdict::Malformed },
        { "binary array holding itself", binaryList({ arrayObject({ 0 }, 1) }, 0, 1, 1), Verdict::Malformed },
        { "binary cycle of two", binaryList({ arrayObject({ 1 }, 1), arrayObject({ 0 }, 1) }, 0, 1, 1),
            Verdict::Malformed },
        { "binary dictionary holding itself as a value",
            binaryList({ std::string("\xD1") + '\x01' + '\x00', kString }, 0, 1, 1), Verdict::Malformed },
        { "binary scalar root", binaryList({ kString }, 0, 1, 1), Verdict::Acceptable },
        // Depth, XML: only arrays and dictionaries nest.
        { "xml 256 deep", nestedXmlArrays(256), Verdict::Acceptable },
        { "xml 257 deep", nestedXmlArrays(257), Verdict::TooDeep },
        { "xml 300000 deep", nestedXmlArrays(300000), Verdict::TooDeep },
        { "xml many siblings",
            xmlList("<array>" + repeated("<dict><key>a</key><string>b</string></dict>", 5000)
                + repeated("<array/>", 5000) + "</array>"),
            Verdict::Acceptable },
        { "xml too many values", xmlList("<array>" + repeated("<true/>", 300000) + "</array>"),
            Verdict::TooManyValues },
        { "xml empty arrays do not nest", xmlList(repeated("<array/>", 1000) + repeated("<array />", 1000)),
            Verdict::Acceptable },
        // What libplist skips is skipped here too, so closing tags in it cannot hide depth.
        { "xml closing tags in a comment", xmlList("<!-- " + repeated("</array>", 300) + " -->" + deepXml),
            Verdict::TooDeep },
        { "xml closing tags in CDATA",
            xmlList("<array><string><![CDATA[" + repeated("</array>", 300) + "]]></string>" + deepXml + "</array>"),
            Verdict::TooDeep },
        { "xml Apple document type",
            nestedXmlArrays(3).insert(39,
                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"),
            Verdict::Acceptable },
        { "xml internal DTD subset", "<!DOCTYPE plist [<!ENTITY a \"b\">]>" + xmlList("<string>x</string>"),
            Verdict::Malformed },
        { "xml quote hiding a closing tag", xmlList("<string a=\"</array>\">x</string>"), Verdict::Malformed },
        { "xml quote in a processing instruction", "<?x \"?>\"?>" + xmlList("<string>x</string>"), Verdict::Malformed },
        { "xml broken-off tags still count", xmlList(repeated("<array<", 300)), Verdict::TooDeep },
        { "xml processing instruction left open", xmlList("<array><?pi left open"), Verdict::Acceptable },
        { "xml quote left open in a tag", xmlList("<array a=\"" + repeated("<array>", 300)), Verdict::Malformed },
        { "not even XML", "hello", Verdict::Acceptable },
        { "empty", "", Verdict::Malformed },
    };
    // Every row uses the default limits, and the reason is printed to show why a verdict differed
    // from the expected one.
    for (const GuardCase &c : cases) {
        const PlistStructureGuard::Result result = PlistStructureGuard::check(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(result.verdict, c.verdict) << c.name << ": " << result.reason;
        // Ties the reason to the verdict: it is empty for Acceptable and filled for each kind of
        // refusal.
        EXPECT_EQ(result.reason.empty(), c.verdict == Verdict::Acceptable) << c.name;
    }
}

TEST(PlistStructureGuard, LimitsAreTheCallersToChoose)
{
    // Default-constructed Limits, with the depth lowered to 2 and the value count lowered to 3.
    PlistStructureGuard::Limits shallow;
    shallow.maxDepth = 2;
    shallow.maxValues = 3;
    // Three nested arrays pass under the defaults but exceed a maxDepth of 2.
    const std::string three = nestedBinaryArrays(3);
    EXPECT_EQ(PlistStructureGuard::check(three.data(), three.size(), shallow).verdict, Verdict::TooDeep);
    // An array holding three references to one string is shallow, yet it goes over 3 values under
    // these limits. verdictOf accepts the very same bytes under the defaults, so the refusal comes
    // from the caller's limits alone.
    const std::string wide = binaryList({ arrayObject({ 1, 1, 1 }, 1), kString }, 0, 1, 1);
    EXPECT_EQ(PlistStructureGuard::check(wide.data(), wide.size(), shallow).verdict, Verdict::TooManyValues);
    EXPECT_EQ(verdictOf(wide), Verdict::Acceptable);
}

// Lists written by libplist itself pass, in both formats, including keyed archives with shared objects.
TEST(PlistStructureGuard, AcceptsWhatThePlatformWrites)
{
    // Starts from a one-entry map and wraps it 200 times. Each list holds the previous tree, a
    // string and an integer, which gives 201 levels, below the 256 the guard accepts.
    QVariant tree = QVariantMap { { QStringLiteral("s"), QStringLiteral("x") } };
    for (int i = 0; i < 200; ++i)
        tree = QVariantList { tree, QStringLiteral("x"), qint64(i) };
    // Two equal dictionaries, so the archive has to store the same content twice.
    const QVariantList rules { QVariantMap { { QStringLiteral("name"), QStringLiteral("Aegwynn") } },
        QVariantMap { { QStringLiteral("name"), QStringLiteral("Aegwynn") } } };
    for (const auto format : { PlistVariant::Format::Xml, PlistVariant::Format::Binary }) {
        for (const QByteArray &bytes :
            { PlistVariant::toData(tree, format), KeyedArchive::archivedDataWithRootObject(rules, format) }) {
            const PlistStructureGuard::Result result
                = PlistStructureGuard::check(bytes.constData(), std::size_t(bytes.size()));
            EXPECT_TRUE(result.acceptable()) << result.reason;
        }
        // Besides passing the guard, the tree must read back equal to what was written, in each
        // format.
        EXPECT_EQ(PlistVariant::fromData(PlistVariant::toData(tree, format)), tree);
    }
}

// The readers of outside lists refuse what would have crashed or exhausted libplist.
TEST(PlistFromOutside, NestedAndExplodingListsAreRefusedWithoutACrash)
{
    // The same shapes the guard rejects above as TooDeep, plus 60 shared levels, well beyond the
    // 11 that already give TooManyValues.
    const std::string hostile[] = { nestedBinaryArrays(100000), nestedXmlArrays(300000), sharedBinaryArrays(60) };
    for (const std::string &bytes : hostile) {
        // The size is cast because QByteArray takes a signed length.
        const QByteArray data(bytes.data(), qsizetype(bytes.size()));
        EXPECT_FALSE(PlistVariant::fromData(data).has_value());
        QString error;
        EXPECT_FALSE(KeyedArchive::unarchiveObjectWithData(data, &error).has_value());
        // The refusal reaches the caller as this fixed error text, without any mention of depth or
        // size.
        EXPECT_EQ(error, QStringLiteral("not a property list"));
    }
}

// A settings file nested too deep is kept aside like any unreadable one, never parsed or overwritten.
TEST(PlistFromOutside, TheSettingsStoreKeepsANestedFileAside)
{
    QTemporaryDir dir;
    // The file goes into a subfolder, which is created first because QFile does not create folders
    // when writing.
    const QString path = dir.filePath(QStringLiteral("tarnwick/tarnwick.plist"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("tarnwick"))));
    const std::string nested = nestedBinaryArrays(100000);
    const QByteArray bytes(nested.data(), qsizetype(nested.size()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    // Opening the store on the nested file must leave it with no keys, and the file is set aside
    // under a name starting with tarnwick.plist.unreadable-.
    UserDefaults store(path);
    EXPECT_FALSE(store.contains(QStringLiteral("Region")));
    const QStringList aside = QDir(dir.filePath(QStringLiteral("tarnwick")))
                                  .entryList({ QStringLiteral("tarnwick.plist.unreadable-*") }, QDir::Files);
    // Exactly one aside file must exist, and its bytes must equal what was written, so the store
    // neither rewrote nor truncated it.
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(QStringLiteral("tarnwick/") + aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes);
}
