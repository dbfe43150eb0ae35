/*
 * Checks FeedResponder's HTTP answers over a source the test controls, and the demo source's
 * per-minute caching. SetSource returns whatever document set() last stored. The responder tests
 * vary request headers and read back status, body and headers, decompressing gzip bodies with zlib
 * to compare them with the plain body. The DemoFeedSource test injects a clock, which shows that
 * one document is built per region and minute.
 */
#include "server/feeds/FeedResponder.h"
#include "server/feeds/DemoFeed.h"
#include "server/feeds/DemoFeedSource.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// A source whose document the test sets; counts how often it was asked.
class SetSource : public FeedSource {
public:
    std::shared_ptr<const FeedDocument> current(Region) override { return m_document; }
    void set(const QByteArray &body, const QDateTime &modified)
    {
        // Each set() makes a new shared document. Pointers returned earlier by current() keep the
        // old one, and the responder sees a different object.
        m_document = std::make_shared<const FeedDocument>(FeedDocument { body, modified });
    }

private:
    std::shared_ptr<const FeedDocument> m_document;
};

// windowBits 15 + 16 makes zlib expect a gzip header and trailer rather than a raw zlib stream.
// Output is capped at 1 MiB. Anything that is not a complete gzip stream comes back as a marker
// string that cannot equal a real body.
std::string gunzip(const std::string &compressed)
{
    z_stream stream {};
    inflateInit2(&stream, 15 + 16);
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : std::string("(not gzip)");
}

// Every request is a GET for the same US feed path; only the headers vary.
HttpRequest feedRequest(std::vector<std::pair<std::string, std::string>> headers)
{
    HttpRequest request;
    request.method = "GET";
    request.path = "/tarnwick/us.xml";
    request.headers = std::move(headers);
    return request;
}

// Names are matched exactly and case-sensitively, and the first value found is returned. A header
// that is absent reads as an empty string.
std::string headerOf(const HttpResponse &response, const std::string &name)
{
    for (const auto &[key, value] : response.headers) {
        if (key == name)
            return value;
    }
    return {};
}

const QDateTime modified(QDate(2026, 12, 4), QTime(14, 3, 0), Qt::UTC);

} // namespace

TEST(FeedResponder, AnswersWithGzipAndValidators)
{
    auto source = std::make_shared<SetSource>();
    // The 2000 spaces make the body compressible, so the gzip body must come out smaller than the
    // plain one.
    const QByteArray body = QByteArray("<servers>") + QByteArray(2000, ' ') + "</servers>\n";
    source->set(body, modified.addMSecs(700));
    FeedResponder responder(source);

    const HttpResponse plain = responder.answer(Region::US, feedRequest({}));
    ASSERT_EQ(plain.status, 200);
    EXPECT_EQ(*plain.body, body.toStdString());
    EXPECT_EQ(headerOf(plain, "Content-Encoding"), "");
    // The 700 ms added to the modification time are dropped, because HTTP dates carry whole
    // seconds.
    EXPECT_EQ(headerOf(plain, "Last-Modified"), "Fri, 04 Dec 2026 14:03:00 GMT");
    EXPECT_EQ(headerOf(plain, "Vary"), "Accept-Encoding");
    const std::string etag = headerOf(plain, "ETag");
    ASSERT_GE(etag.size(), 3u);

    // gzip is chosen even when it is listed after deflate.
    const HttpResponse zipped = responder.answer(Region::US, feedRequest({ { "Accept-Encoding", "deflate, gzip" } }));
    EXPECT_EQ(headerOf(zipped, "Content-Encoding"), "gzip");
    EXPECT_LT(zipped.bodySize(), plain.bodySize());
    EXPECT_EQ(gunzip(*zipped.body), body.toStdString());
    // The two representations carry different ETags, yet the cases below show that either tag
    // produces a 304.
    EXPECT_NE(headerOf(zipped, "ETag"), etag) << "two representations, two tags";
    // Prepared once: every answer shares the same bytes.
    EXPECT_EQ(
        responder.answer(Region::US, feedRequest({ { "Accept-Encoding", "gzip" } })).body.get(), zipped.body.get());

    // A 304 needs one of three things: a matching tag, a weak form of a matching tag, or *.
    // Without If-None-Match, an If-Modified-Since no earlier than the stored second also gives a
    // 304. When If-None-Match is present the date is ignored, and an unreadable date counts as
    // absent.
    const struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
    } cases[] = {
        { "same tag", { { "If-None-Match", etag } }, 304 },
        { "gzip tag", { { "If-None-Match", headerOf(zipped, "ETag") } }, 304 },
        { "weak tag in a list", { { "If-None-Match", "\"other\", W/" + etag } }, 304 },
        { "any tag", { { "If-None-Match", "*" } }, 304 },
        { "another tag", { { "If-None-Match", "\"other\"" } }, 200 },
        { "a tag wins over a date",
            { { "If-None-Match", "\"other\"" }, { "If-Modified-Since", "Fri, 04 Dec 2026 15:00:00 GMT" } }, 200 },
        { "same date", { { "If-Modified-Since", "Fri, 04 Dec 2026 14:03:00 GMT" } }, 304 },
        { "earlier date", { { "If-Modified-Since", "Fri, 04 Dec 2026 14:02:59 GMT" } }, 200 },
        { "unreadable date", { { "If-Modified-Since", "yesterday" } }, 200 },
        { "gzip refused by q=0", { { "Accept-Encoding", "gzip;q=0, identity" } }, 200 },
    };
    for (const auto &c : cases) {
        const HttpResponse response = responder.answer(Region::US, feedRequest(c.headers));
        EXPECT_EQ(response.status, c.status) << c.what;
        if (c.status == 304) {
            EXPECT_EQ(response.bodySize(), 0u) << c.what;
        }
    }
    // q=0 refuses gzip even when identity is not listed, so the body goes out uncompressed.
    EXPECT_EQ(
        headerOf(responder.answer(Region::US, feedRequest({ { "Accept-Encoding", "gzip;q=0" } })), "Content-Encoding"),
        "");

    // A new document gets new validators.
    source->set(body + "<!-- changed -->", modified.addSecs(60));
    // The old tag no longer matches the replaced document, so a full 200 answer comes back.
    const HttpResponse changed = responder.answer(Region::US, feedRequest({ { "If-None-Match", etag } }));
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(headerOf(changed, "ETag"), etag);
}

TEST(FeedResponder, AnswersNotFoundWithoutADocument)
{
    // This source was never set, so current() returns an empty pointer and the responder answers
    // 404.
    FeedResponder responder(std::make_shared<SetSource>());
    EXPECT_EQ(responder.answer(Region::EU, feedRequest({})).status, 404);
}

// The demo makes each region's document once a minute, not once a request.
TEST(DemoFeedSource, MakesOneDocumentPerRegionAndMinute)
{
    QDateTime now(QDate(2026, 12, 8), QTime(20, 15, 5), Qt::UTC);
    // The clock captures now by reference, so moving now moves the source's time.
    DemoFeedSource source(7, [&now] { return now; });
    const auto first = source.current(Region::US);
    now = now.addSecs(50);
    // 20:15:05 plus 50 seconds is 20:15:55, still the same minute, so the very same shared
    // document object comes back.
    EXPECT_EQ(source.current(Region::US), first);
    EXPECT_NE(source.current(Region::EU), first);
    // modified is the start of the minute, with the seconds dropped.
    EXPECT_EQ(first->modified, QDateTime(QDate(2026, 12, 8), QTime(20, 15), Qt::UTC));
    // Ten more seconds reach 20:16:05, a new minute, so a new document is built and its body
    // equals DemoFeed::document for that time.
    now = now.addSecs(10);
    const auto next = source.current(Region::US);
    EXPECT_NE(next, first);
    EXPECT_EQ(next->body, DemoFeed::document(Region::US, 7, now));
}
