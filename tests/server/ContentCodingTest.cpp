/*
 * Tests ContentCoding. chosen reads an Accept-Encoding value and picks gzip or identity. applyTo
 * uses that choice to gzip a response body, but only when the body is large enough and actually
 * shrinks. noise gives incompressible bytes from a fixed seed, so the case where gzip does not
 * shrink the body is the same on every run.
 */
#include "server/http/ContentCoding.h"
#include "tests/server/Gunzip.h"

#include <gtest/gtest.h>
#include <random>

namespace {

std::string noise(std::size_t size)
{
    // Seed 7 makes the bytes repeatable; each byte keeps the low 8 bits of a 32-bit draw.
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char &byte : bytes)
        byte = char(random());
    return bytes;
}

} // namespace

using ContentCoding::Coding;

TEST(ContentCodingTest, ChoosesGzipOnlyWhereTheClientPrefersItToIdentity)
{
    // "gzip;q=0.5, identity" yields identity because identity's implied q of 1 beats 0.5, while
    // "gzip;q=0.5, identity;q=0.4" yields gzip. A malformed qvalue on gzip, such as q=2 or five
    // decimals, leaves identity.
    const struct {
        const char *acceptEncoding;
        Coding chosen;
    } cases[] = {
        { "", Coding::Identity },
        { "gzip", Coding::Gzip },
        { "GZip", Coding::Gzip },
        { "x-gzip", Coding::Gzip },
        { "gzip, deflate", Coding::Gzip }, // what Qt's network access manager sends
        { "deflate, gzip, br, zstd", Coding::Gzip },
        { "deflate", Coding::Identity },
        { "br;q=1.0, zstd", Coding::Identity },
        { "identity", Coding::Identity },
        { "*", Coding::Gzip },
        { "*;q=0.5", Coding::Gzip },
        { "*, gzip;q=0", Coding::Identity },
        { "gzip;q=0", Coding::Identity },
        { "gzip; q=0.000", Coding::Identity },
        { "gzip;q=0.001", Coding::Gzip },
        { "gzip;q=0.5, *", Coding::Identity },
        { "gzip;Q=1", Coding::Gzip },
        { "gzip;q=0, identity", Coding::Identity },
        { "gzip;q=0.5, identity", Coding::Identity },
        { "gzip;q=0.5, identity;q=0.4", Coding::Gzip },
        { "gzip, identity;q=0", Coding::Gzip },
        { "gzip;q=0.5, *;q=0", Coding::Gzip },
        { " , gzip ,", Coding::Gzip },
        { "gzip;level=1;q=0.9", Coding::Gzip },
        // Malformed qvalues: nothing in the header is trusted.
        { "gzip;q=2", Coding::Identity },
        { "gzip;q=1.5", Coding::Identity },
        { "gzip;q=0.5x", Coding::Identity },
        { "gzip;q=", Coding::Identity },
        { "gzip;q=-1", Coding::Identity },
        { "gzip;q=0.12345", Coding::Identity },
        { "gzipx", Coding::Identity },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ContentCoding::chosen(c.acceptEncoding), c.chosen) << '"' << c.acceptEncoding << '"';
}

TEST(ContentCodingTest, GzipsLargeAnswersForClientsThatTakeItAndVariesEitherWay)
{
    // The body is repetitive XML, so gzip shrinks it well, and it is long enough that a prefix one
    // byte under minCompressedBytes can be cut from it.
    std::string large;
    for (int i = 0; i < 200; ++i)
        large += "<member><name>status</name><value><int>" + std::to_string(i % 3) + "</int></value></member>";
    const struct {
        const char *name;
        std::string body;
        const char *acceptEncoding;
        bool gzipped;
    } cases[] = {
        { "large, gzip taken", large, "gzip, deflate", true },
        { "large, nothing taken", large, "", false },
        { "large, gzip refused", large, "gzip;q=0", false },
        { "below the threshold", large.substr(0, ContentCoding::minCompressedBytes - 1), "gzip", false },
        { "does not shrink", noise(1500), "gzip", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        // An empty value means the request carries no Accept-Encoding header at all.
        if (*c.acceptEncoding)
            request.headers.emplace_back("accept-encoding", c.acceptEncoding);
        HttpResponse response = HttpResponse::text(200, c.body, "text/xml");
        ContentCoding::applyTo(response, request);
        // Vary: Accept-Encoding comes first whether or not the body was gzipped, since the answer
        // depends on that header either way.
        EXPECT_EQ(response.headers.front(), std::make_pair(std::string("Vary"), std::string("Accept-Encoding")));
        // When added, Content-Encoding is the last header.
        const bool gzipped = response.headers.back().first == "Content-Encoding";
        EXPECT_EQ(gzipped, c.gzipped);
        if (gzipped) {
            EXPECT_EQ(response.headers.back().second, "gzip");
            // A gzipped body must be smaller and must decompress back to the original.
            EXPECT_LT(response.bodySize(), c.body.size());
            EXPECT_EQ(gunzipped(*response.body), c.body);
        } else {
            // Otherwise the body stays as given.
            EXPECT_EQ(*response.body, c.body);
        }
    }
}

TEST(ContentCodingTest, LeavesAnAnswerAlreadyCodedAsItIs)
{
    HttpRequest request;
    request.headers.emplace_back("Accept-Encoding", "gzip");
    HttpResponse response = HttpResponse::text(200, std::string(4096, 'a'));
    response.headers.emplace_back("Content-Encoding", "br");
    // The body as it was before applyTo, for comparison afterwards.
    const auto body = response.body;
    ContentCoding::applyTo(response, request);
    EXPECT_EQ(response.body, body);
    // A response already carrying Content-Encoding gets no Vary header either; its header list
    // must stay exactly as set.
    const decltype(response.headers) unchanged = { { "Content-Encoding", "br" } };
    EXPECT_EQ(response.headers, unchanged);
}
