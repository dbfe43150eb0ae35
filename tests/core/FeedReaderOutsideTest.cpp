#include "core/FeedReader.h"
#include "tests/core/FeedRecorder.h"
#include "tests/fakes/FeedDocument.h"

#include <gtest/gtest.h>

using namespace FeedText;

// A feed has no use for a DTD, and each of its texts is a few words: a document that declares one,
// or holds a text far longer than any name, ends as a broken document with its reason in the log.
TEST(FeedReaderFromOutside, RefusesDtdsAndOverlongTextsAsBrokenDocuments)
{
    const QByteArray before = server("Aegwynn", "PVP", "High", "Online");
    const QByteArray longName(1024, 'n');
    const struct {
        const char *label;
        QByteArray document;
        bool wellFormed;
        const char *reason; // in lastError() of a refused document
        int serversKept;
    } cases[] = {
        { "entity bomb", entityBombFeed(), false, "document type declarations", 0 },
        { "small entity", entityBombFeed(4, 2), false, "document type declarations", 0 },
        { "external document type only",
            "<!DOCTYPE servers SYSTEM \"servers.dtd\">\n" + feed(realm("eu", before)).mid(39), false,
            "document type declarations", 0 },
        { "name at the limit", feed(realm("eu", before + server(longName.constData(), "PVP", "Low", "Online"))), true,
            "", 2 },
        { "name one past the limit",
            feed(realm("eu", before + server(longName.constData() + QByteArray("n"), "PVP", "Low", "Online"))), false,
            "more than 1024 characters", 1 },
        { "limit reached in pieces",
            feed(realm("eu",
                before + "<server><name>" + QByteArray(600, 'a') + "<![CDATA[" + QByteArray(300, 'b') + "]]>"
                    + QByteArray(200, 'c') + "</name></server>")),
            false, "more than 1024 characters", 1 },
        { "long text outside the four children",
            feed(realm("eu", before + "<note>" + QByteArray(100000, 'x') + "</note>")), true, "", 1 },
    };
    for (const auto &c : cases) {
        FeedRecorder recorder;
        FeedReader reader(&recorder);
        EXPECT_EQ(reader.parse(c.document), c.wellFormed) << c.label;
        EXPECT_TRUE(reader.lastError().contains(QLatin1String(c.reason)))
            << c.label << ": " << reader.lastError().toStdString();
        EXPECT_EQ(recorder.events.contains(QStringLiteral("end")), c.wellFormed) << c.label;
        EXPECT_EQ(reader.serversSnapshot().size(), std::size_t(c.serversKept)) << c.label;
        EXPECT_LE(reader.currentServerName().size(), 1024) << c.label;
    }
}
