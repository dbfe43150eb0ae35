/*
 * Drives FeedReader through whole documents built with the FeedText helpers and checks three
 * outputs: the events a FeedRecorder collects, the records from serversSnapshot(), and the current
 * texts the reader holds. Records persist across parse calls, so several tests parse twice on one
 * reader and compare a server's new load code with its last one; clearServers and replaceServers
 * reset or set that baseline. The four child texts also carry over between servers and between
 * parses. Broken or foreign documents are expected either to make parse return false or to change
 * nothing.
 */
#include "core/FeedReader.h"
#include "tests/core/FeedRecorder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace FeedText;

namespace {

// Renders the snapshot one line per record in list order, as "[name] load/previous tType", so a
// whole list compares as one string. A record with no earlier reading to compare with shows
// previous -1.
QString names(FeedReader &reader)
{
    QStringList list;
    for (const FWWoWServer &server : reader.serversSnapshot())
        list << QStringLiteral("[%1] %2/%3 t%4")
                    .arg(server.serverName(), QString::number(server.loads()), QString::number(server.previousLoad()),
                        QString::number(server.serverType()));
    return list.join(QLatin1Char('\n'));
}

// Joins the events into one string for failure messages.
std::string show(const QStringList &events)
{
    return events.join(QLatin1Char('\n')).toStdString();
}

// Turns UTF-8 C strings into the QStringList form that recorder.take() returns.
QStringList lines(const std::vector<const char *> &texts)
{
    QStringList list;
    for (const char *text : texts)
        list << QString::fromUtf8(text);
    return list;
}

} // namespace

TEST(FeedReader, ReadsAFeedInDocumentOrder)
{
    FeedRecorder recorder;
    FeedReader reader(&recorder);
    const QByteArray document
        = feed(realm("united states",
                   server("Aegwynn", "PVP", "Medium", "Online") + server("Argent Dawn", "RP", "High", "Offline"))
            + realm("OCEANIC", server("Aman'Thul", "(PVP)", "Full", "Online")));
    ASSERT_TRUE(reader.parse(document));
    EXPECT_EQ(recorder.take(),
        lines({ "feed 2026-12-04T14:03:00Z", "realm [United States]", "added [Aegwynn] up [Medium] [PVP]",
            "added [Argent Dawn] down [High] [RP]", "realm [Oceanic]", "added [Aman'Thul] up [Full] [(PVP)]", "end" }));
    // These are the load codes the tests expect: Low 1, Medium 2, High 3, Full and Max (Queued) 4.
    // Any server whose status is not exactly Online gets 0. The type codes expected here are
    // Normal 0, PVP and (PVP) 1, RP 2, RPPVP 3.
    EXPECT_EQ(names(reader), QStringLiteral("[Aegwynn] 2/-1 t1\n[Argent Dawn] 0/-1 t2\n[Aman'Thul] 4/-1 t1"));
    EXPECT_TRUE(reader.sawServers());
    // The current realm is the last group opened, in its capitalised form. lastUpdate is the
    // updated attribute read as an instant, 14:03 UTC.
    EXPECT_EQ(reader.currentRealm(), QStringLiteral("Oceanic"));
    ASSERT_TRUE(reader.lastUpdate());
    EXPECT_EQ(reader.lastUpdate()->toSecsSinceEpoch(),
        QDateTime(QDate(2026, 12, 4), QTime(14, 3), Qt::UTC).toSecsSinceEpoch());
}

// Element names are compared exactly as written: a different case, a prefix or an unknown element
// is not one of the feed's elements, and its text reaches nothing.
TEST(FeedReader, OnlyExactElementNamesCount)
{
    // Beta never appears in any case, because its elements differ in case or carry a prefix. A
    // stray server outside the servers element is ignored, while a servers element nested in
    // another element still counts. With a capitalised root nothing is read at all.
    const struct {
        const char *label;
        QByteArray document;
        const char *records;
    } cases[] = {
        { "server with a capital S",
            feed(realm("eu",
                server("Alpha", "Normal", "Low", "Online")
                    + "<Server><name>Beta</name><type>PVP</type><load>High</load><status>Online</status>"
                      "</Server>\n")),
            "[Alpha] 1/-1 t0" },
        { "children with capitals",
            feed(realm("eu",
                "<server><name>Alpha</name><NAME>Beta</NAME><type>Normal</type><Type>PVP</Type><load>Low</load>"
                "<LOAD>High</LOAD><status>Online</status><Status>Offline</Status></server>\n")),
            "[Alpha] 1/-1 t0" },
        { "prefixed elements",
            feed(realm("eu",
                server("Alpha", "Normal", "Low", "Online")
                    + "<t:server xmlns:t=\"urn:x\"><t:name>Beta</t:name></t:server>\n")),
            "[Alpha] 1/-1 t0" },
        { "root with a capital S",
            "<Servers updated=\"Fri, 4 Dec 2026 14:03:00 +0000\">"
                + realm("eu", server("Alpha", "Normal", "Low", "Online")) + "</Servers>",
            "" },
        { "unknown elements around and inside",
            feed("<note>ignored</note>"
                + realm("eu",
                    "<server><extra>junk</extra><name>Al<b>ph</b>a</name><type>Normal</type><load>Low</load>"
                    "<status>Online</status></server>\n")),
            "[Alpha] 1/-1 t0" },
        { "feed-like elements outside the servers element",
            "<page><server><name>Stray</name><type>PVP</type><load>Low</load><status>Online</status></server>"
            "<servers updated=\"x\">"
                + realm("eu", server("Alpha", "Normal", "Low", "Online")) + "</servers></page>",
            "[Alpha] 1/-1 t0" },
    };
    for (const auto &c : cases) {
        // Each case uses a fresh reader without a recorder, so only the records are compared.
        FeedReader reader;
        EXPECT_TRUE(reader.parse(c.document)) << c.label;
        EXPECT_EQ(names(reader), QString::fromUtf8(c.records)) << c.label;
    }
}

// The text of name, type, load and status: all character data joined, ignored when blank, kept
// untrimmed otherwise.
TEST(FeedReader, TextOfTheFourChildren)
{
    const struct {
        const char *label;
        QByteArray nameElement;
        const char *name;
    } cases[] = {
        { "apostrophe entity", "<name>Aman&apos;Thul</name>", "Aman'Thul" },
        { "decimal and hex references", "<name>Anub&#39;arak &#x26; Mal&#x27;Ganis</name>", "Anub'arak & Mal'Ganis" },
        { "several entities", "<name>&lt;Drak&apos;Tharon&gt; &amp;&quot;</name>", "<Drak'Tharon> &\"" },
        { "CDATA section", "<name>Kil<![CDATA['jae]]>den</name>", "Kil'jaeden" },
        { "text around a comment", "<name>Ner<!-- x -->'zhul</name>", "Ner'zhul" },
        { "spaces around are kept", "<name>  Azshara \n</name>", "  Azshara \n" },
        { "non-ASCII", "<name>Гордунни</name>", "Гордунни" },
        { "blank keeps the previous name", "<name> \t\n\r </name>", "Previous" },
        { "empty keeps the previous name", "<name></name>", "Previous" },
        { "self-closing keeps the previous name", "<name/>", "Previous" },
        { "blank entity keeps the previous name", "<name>&#32;&#10;</name>", "Previous" },
    };
    for (const auto &c : cases) {
        FeedRecorder recorder;
        FeedReader reader(&recorder);
        // Each document first adds Previous, then a second server whose name element is the case
        // under test. A blank or empty name leaves the name text at Previous, so the second server
        // updates that record rather than adding one.
        const QByteArray document = feed(realm("eu",
            server("Previous", "Normal", "Low", "Online") + "<server>" + c.nameElement
                + "<type>Normal</type><load>High</load><status>Online</status></server>\n"));
        ASSERT_TRUE(reader.parse(document)) << c.label << ": " << reader.lastError().toStdString();
        EXPECT_EQ(reader.currentServerName(), QString::fromUtf8(c.name)) << c.label;
        const std::vector<FWWoWServer> servers = reader.serversSnapshot();
        ASSERT_FALSE(servers.empty());
        EXPECT_EQ(servers.back().serverName(), QString::fromUtf8(c.name)) << c.label;
    }
}

TEST(FeedReader, TextRulesHoldForTypeLoadAndStatusToo)
{
    FeedRecorder recorder;
    FeedReader reader(&recorder);
    const QByteArray document = feed(realm("eu",
        server("A", "PVP", "High", "Online")
            + "<server><name>B</name><type> </type><load>\n</load><status></status></server>\n"
            + "<server><name>C</name><type> (RPPVP)</type><load>Hi&#103;h</load><status>On&#108;ine</status></server>\n"
            + "<server><name>D</name><type>PVP</type><load> High</load><status>Online </status></server>\n"));
    ASSERT_TRUE(reader.parse(document));
    // B's blank children keep A's type, load and status. C's character references decode to High
    // and Online. D's load text keeps its leading space in the event, and its status "Online "
    // makes it down with load 0.
    EXPECT_EQ(recorder.take(),
        lines({ "feed 2026-12-04T14:03:00Z", "realm [Eu]", "added [A] up [High] [PVP]", "added [B] up [High] [PVP]",
            "added [C] up [High] [ (RPPVP)]", "added [D] down [ High] [PVP]", "end" }));
    // " (RPPVP)" is not a listed type text; "Online " is not "Online".
    EXPECT_EQ(names(reader), QStringLiteral("[A] 3/-1 t1\n[B] 3/-1 t1\n[C] 3/-1 t2\n[D] 0/-1 t1"));
}

// Nothing in the document is fetched or expanded beyond the document itself.
TEST(FeedReader, ExternalEntitiesAreNeverFetched)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile secret(folder.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("Leaked");
    secret.close();
    // The DTD declares an external entity naming a temporary file with known content. If the
    // reader resolved it, the name would become SafeLeaked.
    const QByteArray document = "<?xml version=\"1.0\"?>\n<!DOCTYPE servers [<!ENTITY ext SYSTEM \""
        + QUrl::fromLocalFile(secret.fileName()).toEncoded()
        + "\">]>\n<servers updated=\"x\"><realm timezone=\"eu\">"
          "<server><name>Safe&ext;</name><type>Normal</type><load>Low</load>"
          "<status>Online</status></server></realm></servers>";
    FeedReader reader;
    const bool parsed = reader.parse(document);
    const std::vector<FWWoWServer> servers = reader.serversSnapshot();
    // A reader may refuse a document that declares a DTD outright; then nothing of it is used.
    if (!parsed) {
        EXPECT_TRUE(servers.empty());
        return;
    }
    // When the document is accepted, the entity reference adds nothing and the name stays Safe.
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers.front().serverName(), QStringLiteral("Safe"));
}

TEST(FeedReader, AnEntityBombEndsTheParseAsABrokenDocument)
{
    // a0 holds 10 characters and each of a1 to a9 repeats the one before ten times, so &a9; would
    // expand to 10^10 characters.
    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE servers [\n<!ENTITY a0 \"xxxxxxxxxx\">\n";
    for (int i = 1; i < 10; ++i)
        bomb += QStringLiteral("<!ENTITY a%1 \"&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;\">\n")
                    .arg(i)
                    .arg(i - 1)
                    .toUtf8();
    bomb += "]>\n<servers updated=\"x\"><realm timezone=\"eu\"><server><name>&a9;</name><type>Normal</type>"
            "<load>Low</load><status>Online</status></server></realm></servers>";
    FeedRecorder recorder;
    FeedReader reader(&recorder);
    EXPECT_FALSE(reader.parse(bomb));
    EXPECT_FALSE(recorder.events.contains(QStringLiteral("end")));
    // Whatever name text was gathered before the parse stopped stays far below that size.
    EXPECT_LT(reader.currentServerName().size(), 100000);
}

// The four texts carry over from one server to the next and from one parse to the next.
TEST(FeedReader, AServerMissingAChildReusesThePreviousServersText)
{
    FeedRecorder recorder;
    FeedReader reader(&recorder);
    // Beta takes Alpha's type, load and status. Gamma changes only its status, so it is down. The
    // last server has no name, so it reads as Gamma again, now Online at Low, and is reported as a
    // change from 0 to 1 rather than as an addition.
    ASSERT_TRUE(reader.parse(feed(realm("eu",
        server("Alpha", "PVP", "High", "Online") + "<server><name>Beta</name></server>\n"
            + "<server><name>Gamma</name><status>Offline</status></server>\n"
            + "<server><load>Low</load><status>Online</status></server>\n"))));
    EXPECT_EQ(recorder.take(),
        lines({ "feed 2026-12-04T14:03:00Z", "realm [Eu]", "added [Alpha] up [High] [PVP]",
            "added [Beta] up [High] [PVP]", "added [Gamma] down [High] [PVP]", "changed [Gamma] 0->1 [PVP]", "end" }));

    // The next parse starts with the texts the last one ended with.
    ASSERT_TRUE(reader.parse(feed(realm("eu", "<server><type>Normal</type></server>\n"))));
    // The second document repeats Gamma at load 1, equal to its last reading, so no change is
    // reported, and the only new text is the type.
    EXPECT_EQ(recorder.take(), lines({ "feed 2026-12-04T14:03:00Z", "realm [Eu]", "end" }));
    EXPECT_EQ(reader.currentServerName(), QStringLiteral("Gamma"));
    EXPECT_EQ(reader.currentType(), QStringLiteral("Normal"));
    EXPECT_EQ(reader.currentLoad(), QStringLiteral("Low"));
    EXPECT_EQ(reader.currentStatus(), QStringLiteral("Online"));
    // The type of a record is fixed when it is made.
    EXPECT_EQ(names(reader), QStringLiteral("[Alpha] 3/-1 t1\n[Beta] 3/-1 t1\n[Gamma] 1/1 t1"));
}

TEST(FeedReader, AServerNamedTwiceFindsItsOwnRecord)
{
    FeedRecorder recorder;
    FeedReader reader(&recorder);
    ASSERT_TRUE(
        reader.parse(feed(realm("eu",
                              server("Alpha", "PVP", "Low", "Online") + server("Beta", "Normal", "Low", "Online")
                                  + server("Alpha", "Normal", "Low", "Online"))
            + realm("us", server("Alpha", "RP", "High", "Online") + server("Beta", "Normal", "Low", "Offline")))));
    // The third server, Alpha at Low again, finds the first Alpha record and reports nothing,
    // since 1 equals 1. In the us group the names match records made under eu, so both are
    // changes. The event shows the type text just read, RP, while the record keeps t1.
    EXPECT_EQ(recorder.take(),
        lines({ "feed 2026-12-04T14:03:00Z", "realm [Eu]", "added [Alpha] up [Low] [PVP]",
            "added [Beta] up [Low] [Normal]", "realm [Us]", "changed [Alpha] 1->3 [RP]", "changed [Beta] 1->0 [Normal]",
            "end" }));
    // One record each; the first occurrence fixed the type.
    EXPECT_EQ(names(reader), QStringLiteral("[Alpha] 3/1 t1\n[Beta] 0/1 t0"));
}

// Each parse in turn, with the reports it gives: a change is measured only between two feeds that
// both named the server, with the exact previous and new codes.
TEST(FeedReader, ChangeDetectionAcrossParses)
{
    // The rows run in order on one reader, and each row's records reflect all the rows before it.
    // For example, A reads Low, then High, giving 1->3 and record 3/1. It then keeps 3/1 through
    // two rows that omit it, and its next Low reading is compared with 3.
    const struct {
        const char *label;
        QByteArray document;
        std::vector<const char *> changes;
        const char *records;
    } parses[] = {
        { "first feed: nothing counts as a change",
            feed(realm("eu",
                server("A", "PVP", "Low", "Online") + server("B", "Normal", "High", "Online")
                    + server("C", "RPPVP", "Medium", "Offline") + server("D", "PVP", "Full", "Online"))),
            {}, "[A] 1/-1 t1\n[B] 3/-1 t0\n[C] 0/-1 t3\n[D] 4/-1 t1" },
        { "the same feed again", QByteArray(), {}, "[A] 1/1 t1\n[B] 3/3 t0\n[C] 0/0 t3\n[D] 4/4 t1" },
        { "up, down, back, queued",
            feed(realm("eu",
                server("A", "PVP", "High", "Online") + server("B", "Normal", "High", "Offline")
                    + server("C", "RPPVP", "Medium", "Online") + server("D", "PVP", "Max (Queued)", "Online")
                    + server("E", "Normal", "Low", "Online"))),
            { "changed [A] 1->3 [PVP]", "changed [B] 3->0 [Normal]", "changed [C] 0->2 [RPPVP]" },
            "[A] 3/1 t1\n[B] 0/3 t0\n[C] 2/0 t3\n[D] 4/4 t1\n[E] 1/-1 t0" },
        { "a down server's load text changes: still 0",
            feed(realm("eu", server("B", "Normal", "Low", "Offline") + server("B", "Normal", "Low", "Maintenance"))),
            {}, "[A] 3/1 t1\n[B] 0/0 t0\n[C] 2/0 t3\n[D] 4/4 t1\n[E] 1/-1 t0" },
        { "missing servers keep their records", feed(realm("eu", server("E", "Normal", "Medium", "Online"))),
            { "changed [E] 1->2 [Normal]" }, "[A] 3/1 t1\n[B] 0/0 t0\n[C] 2/0 t3\n[D] 4/4 t1\n[E] 2/1 t0" },
        { "a missing server's next reading compares with its last one",
            feed(realm("eu", server("A", "PVP", "Low", "Online"))), { "changed [A] 3->1 [PVP]" },
            "[A] 1/3 t1\n[B] 0/0 t0\n[C] 2/0 t3\n[D] 4/4 t1\n[E] 2/1 t0" },
    };
    FeedRecorder recorder;
    FeedReader reader(&recorder);
    QByteArray previous;
    for (const auto &p : parses) {
        // An empty document in the table means the previous document is parsed again.
        const QByteArray document = p.document.isEmpty() ? previous : p.document;
        previous = document;
        ASSERT_TRUE(reader.parse(document)) << p.label;
        // Only the changed events are compared here; added, realm, feed and end events are
        // filtered out.
        EXPECT_EQ(recorder.take().filter(QStringLiteral("changed")), lines(p.changes)) << p.label;
        EXPECT_EQ(names(reader), QString::fromUtf8(p.records)) << p.label;
    }
}

TEST(FeedReader, ANewRealmGroupDuringARefreshIsReportedAndItsServersAdded)
{
    FeedRecorder recorder;
    FeedReader reader(&recorder);
    ASSERT_TRUE(reader.parse(feed(realm("eu", server("A", "PVP", "Low", "Online")))));
    recorder.take();
    // A is first read at Low, equal to its last reading, so nothing is reported. Under the new
    // group it is read at High, and that reading is compared with the one just made, giving 1->3.
    ASSERT_TRUE(reader.parse(feed(realm("eu", server("A", "PVP", "Low", "Online"))
        + realm("new group", server("N", "Normal", "High", "Online") + server("A", "PVP", "High", "Online")))));
    EXPECT_EQ(recorder.take(),
        lines({ "feed 2026-12-04T14:03:00Z", "realm [Eu]", "realm [New Group]", "added [N] up [High] [Normal]",
            "changed [A] 1->3 [PVP]", "end" }));
}

// A well-formed document that is not a feed changes no record and finishes nothing.
TEST(FeedReader, AWellFormedDocumentWithoutServersChangesNothing)
{
    const QByteArray documents[] = {
        "<?xml version=\"1.0\"?><html><body>maintenance</body></html>",
        "<realm timezone=\"eu\">" + server("A", "PVP", "High", "Offline") + "</realm>",
        "<Servers updated=\"x\"><realm timezone=\"eu\">" + server("A", "PVP", "High", "Offline") + "</realm></Servers>",
        "<server><name>A</name><type>PVP</type><load>High</load><status>Offline</status></server>",
    };
    for (const QByteArray &document : documents) {
        FeedRecorder recorder;
        FeedReader reader(&recorder);
        // Each foreign document is parsed after one record A has been set at Low and Online.
        ASSERT_TRUE(reader.parse(feed(realm("eu", server("A", "PVP", "Low", "Online")))));
        recorder.take();
        // None of these documents has an exact lowercase servers root. Each parses as well formed
        // but yields no events, not even feed or end, and leaves the records and current texts as
        // the first parse left them.
        EXPECT_TRUE(reader.parse(document)) << document.constData();
        EXPECT_FALSE(reader.sawServers());
        EXPECT_TRUE(recorder.events.isEmpty()) << show(recorder.events);
        EXPECT_EQ(names(reader), QStringLiteral("[A] 1/-1 t1")) << document.constData();
        EXPECT_EQ(reader.currentServerName(), QStringLiteral("A"));
        EXPECT_EQ(reader.currentStatus(), QStringLiteral("Online"));
    }
}

// What a broken document reported before its error stays done; the end is never reported.
TEST(FeedReader, ABrokenDocumentKeepsWhatItReportedAndDoesNotEnd)
{
    const QByteArray whole = feed(realm("eu",
        server("A", "PVP", "Low", "Online") + server("B", "PVP", "High", "Online")
            + server("C", "PVP", "Low", "Online")));
    // cut marks where server C starts, so A and B are complete before every break.
    const qsizetype cut = whole.indexOf("<server><name>C");
    const struct {
        const char *label;
        QByteArray document;
    } cases[] = {
        { "cut off", whole.left(cut + 20) },
        { "mismatched tag", whole.left(cut) + "<server><name>C</nam></server></realm></servers>" },
        { "undeclared entity", whole.left(cut) + "<server><name>C&bogus;</name></server></realm></servers>" },
        { "garbage after the root", whole + "<servers/>" },
    };
    for (const auto &c : cases) {
        FeedRecorder recorder;
        FeedReader reader(&recorder);
        EXPECT_FALSE(reader.parse(c.document)) << c.label;
        EXPECT_FALSE(reader.lastError().isEmpty()) << c.label;
        EXPECT_FALSE(recorder.events.contains(QStringLiteral("end"))) << c.label << "\n" << show(recorder.events);
        // B was reported before the error, so its added event stays in the list.
        EXPECT_TRUE(recorder.events.contains(QStringLiteral("added [B] up [High] [PVP]"))) << c.label;
    }
    FeedReader reader;
    // An empty document and plain text both fail and leave a fresh reader with no records.
    EXPECT_FALSE(reader.parse(QByteArray()));
    EXPECT_FALSE(reader.parse("not xml at all"));
    EXPECT_TRUE(reader.serversSnapshot().empty());
}

TEST(FeedReader, GroupNamesCapitaliseEachWord)
{
    const struct {
        const char *timezone;
        const char *group;
    } cases[] = {
        { "united states", "United States" },
        { "OCEANIC", "Oceanic" },
        { "latin AMERICA", "Latin America" },
        { "mIxEd cAsE", "Mixed Case" },
        { "", "" },
        { "  two  spaces ", "  Two  Spaces " },
        { "tab\tand\nline", "Tab\tAnd\nLine" },
        { "new-zealand us-west", "New-zealand Us-west" },
        { "éire ÖSTERREICH", "Éire Österreich" },
        { "1st group", "1st Group" },
    };
    // Each run of non-whitespace starts with a capital and the rest goes to lower case. Whitespace
    // is kept as written, a hyphen does not start a new word, and a leading digit stays as it is.
    for (const auto &c : cases)
        EXPECT_EQ(FeedReader::groupName(QString::fromUtf8(c.timezone)), QString::fromUtf8(c.group)) << c.timezone;

    // A realm element without the attribute opens the group with the empty name.
    FeedRecorder recorder;
    FeedReader reader(&recorder);
    // The realm element here has no timezone attribute.
    ASSERT_TRUE(reader.parse(feed("<realm>" + server("A", "PVP", "Low", "Online") + "</realm>")));
    EXPECT_TRUE(recorder.events.contains(QStringLiteral("realm []")));
}

TEST(FeedReader, UpdatedAttributeMissingOrUnreadableGivesNoDate)
{
    const struct {
        QByteArray root;
        bool readable;
    } cases[] = {
        { "<servers updated=\"Sat, 5 Dec 2026 09:00:00 -0500\">", true },
        { "<servers>", false },
        { "<servers updated=\"\">", false },
        { "<servers updated=\"2026-12-05T09:00:00Z\">", false },
        { "<servers UPDATED=\"Sat, 5 Dec 2026 09:00:00 -0500\">", false },
    };
    // Only the dated form with a day name and numeric offset is readable. An ISO string, an empty
    // value, a missing attribute or one spelled UPDATED gives no date. Each root closes at once,
    // so the feed holds nothing yet still reports feed and end.
    for (const auto &c : cases) {
        FeedRecorder recorder;
        FeedReader reader(&recorder);
        ASSERT_TRUE(reader.parse(c.root + "</servers>")) << c.root.constData();
        EXPECT_EQ(reader.lastUpdate().has_value(), c.readable) << c.root.constData();
        ASSERT_FALSE(recorder.events.isEmpty());
        // A missing or unreadable date shows as "feed -" in the first event.
        EXPECT_EQ(recorder.events.first() == QStringLiteral("feed -"), !c.readable) << c.root.constData();
        EXPECT_EQ(recorder.events.last(), QStringLiteral("end"));
    }
}

TEST(FeedReader, ClearingTheListStartsChangeDetectionAfresh)
{
    FeedRecorder recorder;
    FeedReader reader(&recorder);
    ASSERT_TRUE(reader.parse(feed(realm("eu", server("A", "PVP", "Low", "Online")))));
    // After clearServers, A has no earlier reading, so the second parse adds it anew with previous
    // -1 instead of reporting 1->3.
    reader.clearServers();
    recorder.take();
    ASSERT_TRUE(reader.parse(feed(realm("eu", server("A", "PVP", "High", "Online")))));
    EXPECT_EQ(recorder.take().filter(QStringLiteral("changed")), QStringList());
    EXPECT_EQ(names(reader), QStringLiteral("[A] 3/-1 t1"));
}

// The list a controller puts in place is the one the next feed is measured against; of two records
// of one name, the first is the one found.
TEST(FeedReader, AListPutInPlaceIsWhatTheNextFeedIsMeasuredAgainst)
{
    FeedRecorder recorder;
    FeedReader reader(&recorder);
    ASSERT_TRUE(reader.parse(feed(realm("eu", server("Old", "PVP", "Low", "Online")))));
    // Of the two records named A, the first (Low) is the one the feed's A is compared with. The
    // second (Queued) is never touched and keeps previous -1. Old is not in the new list, so it is
    // added anew. B reads Medium again, 2 equal to 2, so no event is reported.
    reader.replaceServers({ FWWoWServer(QStringLiteral("A"), Load::Low, 1),
        FWWoWServer(QStringLiteral("B"), Load::Medium, 0), FWWoWServer(QStringLiteral("A"), Load::Queued, 1) });
    recorder.take();
    ASSERT_TRUE(reader.parse(feed(realm("eu",
        server("A", "PVP", "High", "Online") + server("Old", "PVP", "Low", "Online")
            + server("B", "Normal", "Medium", "Online")))));
    EXPECT_EQ(recorder.take(),
        lines({ "feed 2026-12-04T14:03:00Z", "realm [Eu]", "changed [A] 1->3 [PVP]", "added [Old] up [Low] [PVP]",
            "end" }));
    EXPECT_EQ(names(reader), QStringLiteral("[A] 3/1 t1\n[B] 2/2 t0\n[A] 4/-1 t1\n[Old] 1/-1 t1"));
}

// A feed in another encoding than UTF-8 is read in the encoding it declares; one that no decoder
// knows is a broken document.
TEST(FeedReader, ReadsTheEncodingTheDocumentDeclares)
{
    // Builds a feed that declares the given encoding around one server, whose name bytes are
    // inserted unconverted.
    const auto document = [](const char *encoding, const QByteArray &name) {
        return QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>\n<servers updated=\"x\">"
            + realm("eu", "<server><name>" + name + "</name><status>Online</status><load>Low</load></server>")
            + "</servers>";
    };
    // A UTF-16 document: a byte order mark followed by the text's UTF-16 code units, with no XML
    // declaration.
    QByteArray utf16 = QByteArray("\xff\xfe", 2);
    const QString utf16Text
        = QStringLiteral("<servers updated=\"x\"><realm timezone=\"eu\"><server><name>Ner’zhul</name>"
                         "<status>Online</status><load>Low</load></server></realm></servers>");
    utf16.append(reinterpret_cast<const char *>(utf16Text.utf16()), utf16Text.size() * 2);
    const struct {
        const char *label;
        QByteArray document;
        const char *name; // empty: refused
    } cases[] = {
        { "UTF-8", document("UTF-8", "Ner’zhul"), "Ner’zhul" },
        { "ISO-8859-1", document("ISO-8859-1", "Dun Mor\xe9"), "Dun Moré" },
        { "windows-1252", document("windows-1252", "Ner\x92zhul \x80"), "Ner’zhul €" },
        { "UTF-16 with a byte order mark", utf16, "Ner’zhul" },
        { "an encoding nobody knows", document("x-no-such-encoding", "Ner"), "" },
        { "bytes that are not UTF-8", document("UTF-8", "Ner\xff"), "" },
    };
    for (const auto &c : cases) {
        FeedReader reader;
        // A case with an empty expected name is one the reader must refuse, leaving no records.
        const bool refused = *c.name == '\0';
        EXPECT_EQ(reader.parse(c.document), !refused) << c.label << ": " << reader.lastError().toStdString();
        const std::vector<FWWoWServer> servers = reader.serversSnapshot();
        if (refused) {
            EXPECT_TRUE(servers.empty()) << c.label;
            continue;
        }
        ASSERT_EQ(servers.size(), 1u) << c.label;
        EXPECT_EQ(servers.front().serverName(), QString::fromUtf8(c.name)) << c.label;
    }
}
