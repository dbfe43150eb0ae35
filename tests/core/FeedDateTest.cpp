/*
 * Checks FeedDate under many process locales and time zones. parseUpdated reads timestamps such as
 * "Fri, 4 Dec 2026 14:03:00 +0000", and formatUpdated writes them. formatForMenu shows an instant
 * in a given QTimeZone, or in the zone the C library takes from TZ. ProcessSettings saves the
 * default QLocale and TZ when it is built and puts them back when it is destroyed, so each test
 * can change both. kLocales supplies locales whose names and, in some cases, digits differ from
 * English, to show that the results do not depend on them.
 */
#include "protocol/FeedDate.h"
#include "tests/core/QtPrinters.h"

#include <QLocale>
#include <QTimeZone>
#include <clocale>
#include <ctime>
#include <gtest/gtest.h>

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    // Builds a UTC instant, with seconds defaulting to zero.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The process's idea of the locale and the time zone, set for one scope and put back afterwards.
class ProcessSettings {
public:
    ProcessSettings()
        : m_locale(QLocale())
        , m_timeZone(qgetenv("TZ"))
        , m_hadTimeZone(qEnvironmentVariableIsSet("TZ"))
    {
    }
    ~ProcessSettings()
    {
        QLocale::setDefault(m_locale);
        // The C library locale is always put back to "C", whatever it was before.
        std::setlocale(LC_ALL, "C");
        if (m_hadTimeZone)
            qputenv("TZ", m_timeZone);
        else
            qunsetenv("TZ");
        // tzset makes the C library read TZ again. Without it, local time would keep using the
        // zone from before the change.
        tzset();
    }
    static void setTimeZone(const char *zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

private:
    QLocale m_locale;
    QByteArray m_timeZone;
    bool m_hadTimeZone;
};

const QLocale kLocales[] = { QLocale(QLocale::C), QLocale(QLocale::German, QLocale::Germany),
    QLocale(QLocale::French, QLocale::France), QLocale(QLocale::Japanese, QLocale::Japan),
    QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Russian, QLocale::Russia) };

} // namespace

// English names and the feed's own offset, whatever the user's language or zone.
TEST(FeedDate, ReadsTheFeedFormatInEveryLocaleAndZone)
{
    // "instant" is the UTC moment, and offsetSeconds is the offset the parsed value must keep. For
    // example, "16:30:00 -0800" on 28 Feb adds eight hours, giving 00:30 UTC on 1 March. "11:30:00
    // -0030" adds half an hour, giving 12:00 UTC.
    const struct {
        const char *text;
        QDateTime instant;
        int offsetSeconds;
    } cases[] = {
        { "Fri, 4 Dec 2026 14:03:00 +0000", utc(2026, 12, 4, 14, 3), 0 },
        { "Sat, 28 Feb 2026 16:30:00 -0800", utc(2026, 3, 1, 0, 30), -8 * 3600 },
        { "Tue, 16 Jun 2026 05:29:59 +0530", utc(2026, 6, 15, 23, 59, 59), 5 * 3600 + 1800 },
        { "Thu, 29 Feb 2024 11:30:00 -0030", utc(2024, 2, 29, 12, 0), -1800 },
        { "Mon, 1 Jan 2029 00:00:00 +1245", utc(2028, 12, 31, 11, 15), 12 * 3600 + 45 * 60 },
        { "Wed, 31 Dec 2025 23:59:59 -1200", utc(2026, 1, 1, 11, 59, 59), -12 * 3600 },
        // The day may carry a leading zero or the padding space of the C library's %e.
        { "Fri, 04 Dec 2026 14:03:00 +0000", utc(2026, 12, 4, 14, 3), 0 },
        { "Fri,  4 Dec 2026 14:03:00 +0000", utc(2026, 12, 4, 14, 3), 0 },
    };
    // Switching the process zone, including one with a 45-minute offset, must not move the parsed
    // instant or its offset.
    const char *zones[] = { "UTC", "America/Los_Angeles", "Asia/Kolkata", "Pacific/Chatham", "Europe/Berlin" };
    ProcessSettings restore;
    for (const char *zone : zones) {
        ProcessSettings::setTimeZone(zone);
        for (const QLocale &locale : kLocales) {
            QLocale::setDefault(locale);
            for (const auto &c : cases) {
                const std::optional<QDateTime> read = FeedDate::parseUpdated(QString::fromUtf8(c.text));
                // Asserting stops the test before an empty result would be dereferenced below.
                ASSERT_TRUE(read) << c.text << " in " << zone << ", " << locale.name().toStdString();
                EXPECT_EQ(read->toSecsSinceEpoch(), c.instant.toSecsSinceEpoch()) << c.text << " in " << zone;
                EXPECT_EQ(read->offsetFromUtc(), c.offsetSeconds) << c.text << " in " << zone;
            }
        }
    }
}

TEST(FeedDate, RefusesWhatIsNotTheFeedFormat)
{
    // Each case breaks the accepted form in one way. Some lack the seconds or the offset, or use a
    // two-digit year, a colon in the offset, or a named zone. Others miss the comma, use
    // lowercase, local or full names, or have an impossible day, date, time or offset. The rest
    // add trailing text, use the ISO form, or write the hour in non-ASCII digits.
    const char *cases[] = {
        "",
        "Fri, 4 Dec 2026 14:03:00",
        "Fri, 4 Dec 2026 14:03 +0000",
        "Fri, 4 Dec 26 14:03:00 +0000",
        "Fri, 4 Dec 2026 14:03:00 +00:00",
        "Fri, 4 Dec 2026 14:03:00 GMT",
        "Fri, 4 Dec 2026 14:03:00 Z",
        "Fri 4 Dec 2026 14:03:00 +0000",
        "fri, 4 dec 2026 14:03:00 +0000",
        "Fr., 4 Dez. 2026 14:03:00 +0000",
        "Fri, 4 December 2026 14:03:00 +0000",
        "Fri, 32 Dec 2026 14:03:00 +0000",
        "Fri, 29 Feb 2026 14:03:00 +0000",
        "Fri, 4 Dec 2026 24:00:00 +0000",
        "Fri, 4 Dec 2026 14:60:00 +0000",
        "Fri, 4 Dec 2026 14:03:00 +2400",
        "Fri, 4 Dec 2026 14:03:00 +0060",
        "Fri, 4 Dec 2026 14:03:00 +0000 trailing",
        "2026-12-04T14:03:00Z",
        "Fri, 4 Dec 2026 ١٤:03:00 +0000",
    };
    ProcessSettings restore;
    for (const QLocale &locale : kLocales) {
        QLocale::setDefault(locale);
        for (const char *text : cases)
            EXPECT_FALSE(FeedDate::parseUpdated(QString::fromUtf8(text))) << '"' << text << '"';
    }
}

// The "Updated" text: English names, 12-hour clock with two digits, unpadded day, in a given zone.
TEST(FeedDate, FormatsForTheMenuInAnyZoneWithEnglishNames)
{
    // Midnight shows as 12 AM and noon as 12 PM. In Berlin the clock jumps from 02:00 to 03:00 at
    // 01:00 UTC on 29 March. In October, both 00:30 and 01:30 UTC show 02:30. For Chatham, 11:15
    // UTC plus 13:45 is 01:00 the next day.
    const struct {
        QDateTime instant;
        const char *zone;
        const char *text;
    } cases[] = {
        { utc(2026, 12, 4, 14, 3), "UTC", "Fri, Dec 4, 2026 02:03 PM" },
        { utc(2026, 12, 4, 0, 5), "UTC", "Fri, Dec 4, 2026 12:05 AM" },
        { utc(2026, 12, 4, 12, 0), "UTC", "Fri, Dec 4, 2026 12:00 PM" },
        { utc(2026, 12, 4, 11, 59), "UTC", "Fri, Dec 4, 2026 11:59 AM" },
        { utc(2026, 12, 4, 3, 0), "America/Los_Angeles", "Thu, Dec 3, 2026 07:00 PM" },
        { utc(2026, 7, 4, 3, 0), "America/Los_Angeles", "Fri, Jul 3, 2026 08:00 PM" },
        { utc(2026, 6, 15, 23, 59), "Asia/Kolkata", "Tue, Jun 16, 2026 05:29 AM" },
        // Chatham keeps summer time in January: +1345.
        { utc(2028, 12, 31, 11, 15), "Pacific/Chatham", "Mon, Jan 1, 2029 01:00 AM" },
        // Either side of the spring change in Berlin.
        { utc(2026, 3, 29, 0, 59), "Europe/Berlin", "Sun, Mar 29, 2026 01:59 AM" },
        { utc(2026, 3, 29, 1, 0), "Europe/Berlin", "Sun, Mar 29, 2026 03:00 AM" },
        { utc(2026, 10, 25, 0, 30), "Europe/Berlin", "Sun, Oct 25, 2026 02:30 AM" },
        { utc(2026, 10, 25, 1, 30), "Europe/Berlin", "Sun, Oct 25, 2026 02:30 AM" },
    };
    ProcessSettings restore;
    for (const QLocale &locale : kLocales) {
        QLocale::setDefault(locale);
        for (const auto &c : cases) {
            // The zone is checked first, so that a zone the system cannot find fails here rather
            // than as a wrong text.
            const QTimeZone zone(c.zone);
            ASSERT_TRUE(zone.isValid()) << c.zone;
            EXPECT_EQ(FeedDate::formatForMenu(c.instant, zone), QString::fromUtf8(c.text))
                << c.zone << ", " << locale.name().toStdString();
        }
    }
}

// The feed's own offset does not matter for what is shown: the same instant reads the same.
TEST(FeedDate, ShowsTheInstantWhateverOffsetTheFeedWroteItWith)
{
    // All three are the same instant, 14:03 UTC. Tokyo, at +0900, shows it as 11:03 PM.
    const auto a = FeedDate::parseUpdated(QStringLiteral("Fri, 4 Dec 2026 14:03:00 +0000"));
    const auto b = FeedDate::parseUpdated(QStringLiteral("Fri, 4 Dec 2026 06:03:00 -0800"));
    const auto c = FeedDate::parseUpdated(QStringLiteral("Fri, 4 Dec 2026 19:33:00 +0530"));
    ASSERT_TRUE(a && b && c);
    const QTimeZone tokyo("Asia/Tokyo");
    EXPECT_EQ(FeedDate::formatForMenu(*a, tokyo), QStringLiteral("Fri, Dec 4, 2026 11:03 PM"));
    EXPECT_EQ(FeedDate::formatForMenu(*b, tokyo), FeedDate::formatForMenu(*a, tokyo));
    EXPECT_EQ(FeedDate::formatForMenu(*c, tokyo), FeedDate::formatForMenu(*a, tokyo));
    // An invalid date and time gives an empty text.
    EXPECT_EQ(FeedDate::formatForMenu(QDateTime(), tokyo), QString());
}

// Without a zone the computer's own zone is used, taken from TZ as the C library reads it.
TEST(FeedDate, MenuTextFollowsTheComputersTimeZone)
{
    const QDateTime instant = utc(2026, 12, 4, 14, 3);
    const struct {
        const char *tz;
        const char *text;
    } cases[] = {
        { "UTC", "Fri, Dec 4, 2026 02:03 PM" },
        { "America/New_York", "Fri, Dec 4, 2026 09:03 AM" },
        { "Asia/Kolkata", "Fri, Dec 4, 2026 07:33 PM" },
        { "Pacific/Kiritimati", "Sat, Dec 5, 2026 04:03 AM" },
    };
    ProcessSettings restore;
    // The C library locale is changed here too. The expected text stays English, and the
    // destructor sets it back to "C".
    std::setlocale(LC_ALL, "C.UTF-8");
    for (const auto &c : cases) {
        ProcessSettings::setTimeZone(c.tz);
        for (const QLocale &locale : kLocales) {
            QLocale::setDefault(locale);
            // With Kiritimati at +14, 14:03 UTC becomes 04:03 on the next day.
            EXPECT_EQ(FeedDate::formatForMenu(instant), QString::fromUtf8(c.text)) << c.tz;
        }
    }
}

// The server writes the time the reader reads, whatever the locale.
TEST(FeedDate, FormatsWithEnglishNamesUnpaddedDayAndOffsetWhateverTheLocale)
{
    const struct {
        QDateTime time;
        int offsetMinutes;
        const char *expected;
    } cases[] = {
        { utc(2026, 12, 11, 19, 52), 0, "Fri, 11 Dec 2026 19:52:00 +0000" },
        { utc(2027, 1, 1, 9, 5, 7), 0, "Fri, 1 Jan 2027 09:05:07 +0000" },
        { utc(2026, 3, 1, 0, 30), -480, "Sat, 28 Feb 2026 16:30:00 -0800" },
        { utc(2026, 6, 15, 23, 59, 59), 330, "Tue, 16 Jun 2026 05:29:59 +0530" },
        { utc(2024, 2, 29, 12, 0), -30, "Thu, 29 Feb 2024 11:30:00 -0030" },
    };
    // Only the default locale is changed here, so it is saved and restored by hand instead of
    // through ProcessSettings.
    const QLocale previous;
    for (const QLocale &locale : { QLocale(QLocale::C), QLocale(QLocale::German), QLocale(QLocale::Japanese) }) {
        QLocale::setDefault(locale);
        for (const auto &c : cases) {
            // The offset is given in minutes, so -480 is written "-0800" and 330 is written
            // "+0530". Reading the text back must give the same instant.
            const QString text = FeedDate::formatUpdated(c.time, c.offsetMinutes);
            EXPECT_EQ(text, QString::fromLatin1(c.expected)) << qPrintable(locale.name());
            EXPECT_EQ(FeedDate::parseUpdated(text), std::optional(c.time)) << c.expected;
        }
    }
    QLocale::setDefault(previous);
}
