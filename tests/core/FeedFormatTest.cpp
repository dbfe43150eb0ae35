/*
 * Checks FeedFormat against FeedReader. A Writer takes an updated-date string and a layout,
 * collects realms and servers in call order, and returns the document from finish(). A
 * FeedRecorder on the reader then lists the events that parsing it gives. The second test calls
 * serverElement directly to compare the exact markup of one server, with and without escaping.
 */
#include "protocol/FeedFormat.h"
#include "core/FeedReader.h"
#include "protocol/FeedDate.h"
#include "tests/core/FeedRecorder.h"

#include <gtest/gtest.h>

// Whatever texts the server puts into a feed, in either layout, the reader reads back exactly.
TEST(FeedFormat, WhatTheWriterWritesTheReaderReadsBack)
{
    // These texts need escaping (&, <, quotes, apostrophe) or carry non-ASCII letters, parentheses
    // and surrounding spaces, all of which must come back unchanged.
    const FeedFormat::Server servers[] = {
        { QStringLiteral("Aman'Thul"), QStringLiteral("PVP"), QStringLiteral("High"), QStringLiteral("Online") },
        { QStringLiteral("Bob & Co <\"quoted\">"), QStringLiteral("(RPPVP)"), QStringLiteral("Max (Queued)"),
            QStringLiteral("Online") },
        { QStringLiteral("Гордунни"), QStringLiteral("Normal"), QStringLiteral("Low"), QStringLiteral("Offline") },
        { QStringLiteral("  spaced  "), QStringLiteral("RP"), QStringLiteral("Medium"), QStringLiteral("Online") },
    };
    const QDateTime updated(QDate(2026, 12, 4), QTime(14, 3), Qt::UTC);
    for (const FeedFormat::Layout layout : { FeedFormat::Layout::Indented, FeedFormat::Layout::Compact }) {
        // The -300 is an offset in minutes, as the expected event shows: 14:03 UTC less five hours
        // gives 2026-12-04T09:03:00-05:00.
        FeedFormat::Writer writer(FeedDate::formatUpdated(updated, -300), layout);
        writer.openRealm(QStringLiteral("us & \"canada\""));
        writer.addServer(servers[0]);
        writer.addServer(servers[1]);
        writer.openRealm(QStringLiteral("oceanic"));
        writer.addServer(servers[2]);
        writer.addServer(servers[3]);
        FeedRecorder recorder;
        FeedReader reader(&recorder);
        ASSERT_TRUE(reader.parse(writer.finish())) << reader.lastError().toStdString();
        // Only word starts of the realm text are capitalised, so "us & \"canada\"" comes back as
        // "Us & \"canada\"" because & and a quote have no case. An Offline status makes a server
        // down.
        EXPECT_EQ(recorder.take(),
            QStringList({ QStringLiteral("feed 2026-12-04T09:03:00-05:00"), QStringLiteral("realm [Us & \"canada\"]"),
                QStringLiteral("added [Aman'Thul] up [High] [PVP]"),
                QStringLiteral("added [Bob & Co <\"quoted\">] up [Max (Queued)] [(RPPVP)]"),
                QStringLiteral("realm [Oceanic]"), QStringLiteral("added [Гордунни] down [Low] [Normal]"),
                QStringLiteral("added [  spaced  ] up [Medium] [RP]"), QStringLiteral("end") }));
    }
}

// Markup texts go in as written, so a test can put entity references into a feed.
TEST(FeedFormat, MarkupTextsAreWrittenAsGiven)
{
    const FeedFormat::Server server { QStringLiteral("Aman&apos;Thul"), QStringLiteral("PVP"), QStringLiteral("Low"),
        QStringLiteral("Online") };
    // With Texts::Markup the & of &apos; is written unchanged, so a reader would decode it into an
    // apostrophe.
    EXPECT_EQ(FeedFormat::serverElement(server, FeedFormat::Layout::Compact, FeedFormat::Texts::Markup),
        QStringLiteral("<server><name>Aman&apos;Thul</name><type>PVP</type><load>Low</load><status>Online</status>"
                       "</server>\n"));
    // Without the third argument the same text is escaped, and its & becomes &amp;.
    EXPECT_EQ(FeedFormat::serverElement(server, FeedFormat::Layout::Compact),
        QStringLiteral("<server><name>Aman&amp;apos;Thul</name><type>PVP</type><load>Low</load>"
                       "<status>Online</status></server>\n"));
}
