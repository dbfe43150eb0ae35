/*
 * Parses Accept-Encoding into weights for gzip, identity and "*", each in thousandths, and decides
 * from them whether an answer goes out gzipped. weightsOf walks the header item by item and
 * parameter by parameter, chosen compares the weights, and applyTo adds Vary, asks chosen, and
 * swaps in a gzipped body only when it comes out smaller.
 */
#include "server/http/ContentCoding.h"

#include "server/http/Gzip.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace ContentCoding {

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// ASCII case-insensitive; strings of different length never match.
bool sameToken(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A qvalue in thousandths: "0" to "1" with at most three decimals (RFC 9110, 12.4.2).
std::optional<int> parsedQ(std::string_view text)
{
    // Examples: "0.5" gives 500, "1" and "1.000" give 1000, "0." gives 0; "1.5", "0.1234", "2" and
    // ".5" give nullopt.
    if (text.empty() || (text[0] != '0' && text[0] != '1'))
        return std::nullopt;
    int thousandths = text[0] == '1' ? 1000 : 0;
    if (text.size() == 1)
        return thousandths;
    if (text[1] != '.' || text.size() > 5)
        return std::nullopt;
    int scale = 100;
    for (const char digit : text.substr(2)) {
        if (digit < '0' || digit > '9' || (thousandths == 1000 && digit != '0'))
            return std::nullopt;
        thousandths += (digit - '0') * scale;
        scale /= 10;
    }
    return thousandths;
}

// An unset weight means the header did not name that coding; malformed is set on the first bad
// qvalue and ends the parse.
struct Weights {
    std::optional<int> gzip;
    std::optional<int> identity;
    std::optional<int> any;
    bool malformed = false;
};

Weights weightsOf(std::string_view header)
{
    Weights weights;
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        const std::string_view item = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);

        const std::size_t semicolon = item.find(';');
        const std::string_view coding = trimmed(item.substr(0, semicolon));
        if (coding.empty())
            continue; // empty list elements are allowed
        int q = 1000;
        std::string_view parameters
            = semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon + 1);
        while (!parameters.empty()) {
            const std::size_t next = parameters.find(';');
            const std::string_view parameter = trimmed(parameters.substr(0, next));
            parameters = next == std::string_view::npos ? std::string_view() : parameters.substr(next + 1);
            const std::size_t equals = parameter.find('=');
            // Parameters other than q are skipped; when an item has several q parameters the last
            // one counts.
            if (equals == std::string_view::npos || !sameToken(trimmed(parameter.substr(0, equals)), "q"))
                continue;
            const std::optional<int> value = parsedQ(trimmed(parameter.substr(equals + 1)));
            if (!value) {
                weights.malformed = true;
                return weights;
            }
            q = *value;
        }
        // gzip and x-gzip are one coding, so the higher of their weights counts; identity and "*"
        // keep the last weight given.
        if (sameToken(coding, "gzip") || sameToken(coding, "x-gzip"))
            weights.gzip = std::max(weights.gzip.value_or(0), q);
        else if (sameToken(coding, "identity"))
            weights.identity = q;
        else if (coding == "*")
            weights.any = q;
    }
    return weights;
}

} // namespace

Coding chosen(std::string_view acceptEncoding)
{
    const Weights weights = weightsOf(acceptEncoding);
    if (weights.malformed)
        return Coding::Identity;
    // gzip falls back to the "*" weight, then to 0. Example: "gzip;q=0.5, identity;q=0.5" gives
    // 500 against 500, and the tie picks gzip; "*;q=0" gives 0 and picks identity.
    const int gzip = weights.gzip.value_or(weights.any.value_or(0));
    // Identity weighs in only where the client names it, or "*" does for it; left unnamed, it is
    // acceptable but not preferred to anything the client lists.
    const int identity = weights.identity.value_or(weights.any.value_or(0));
    return gzip > 0 && gzip >= identity ? Coding::Gzip : Coding::Identity;
}

std::string gzippedIfSmaller(std::string_view body, std::size_t minBytes)
{
    if (body.size() < minBytes)
        return {};
    std::string gzip = gzipCompressed(body, answerLevel);
    // A failed compression also yields empty, which callers take as not worth sending gzipped.
    return gzip.size() < body.size() ? gzip : std::string();
}

void applyTo(HttpResponse &response, const HttpRequest &request, std::size_t minBytes)
{
    const auto alreadyCoded = std::any_of(response.headers.begin(), response.headers.end(),
        [](const auto &header) { return sameToken(header.first, "Content-Encoding"); });
    // An answer that already names a coding is left whole, without Vary too.
    if (alreadyCoded)
        return;
    // Vary goes on even when the body stays as it is, since a request with another Accept-Encoding
    // could get the other form.
    response.headers.emplace_back("Vary", "Accept-Encoding");
    if (!response.body || !acceptsGzip(request.header("Accept-Encoding")))
        return;
    std::string gzip = gzippedIfSmaller(*response.body, minBytes);
    if (gzip.empty())
        return;
    response.body = std::make_shared<const std::string>(std::move(gzip));
    response.headers.emplace_back("Content-Encoding", "gzip");
}

} // namespace ContentCoding
