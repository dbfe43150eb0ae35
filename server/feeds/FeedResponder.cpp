/*
 * Answers feed requests. prepared() keeps one PreparedFeed per region and rebuilds it only when
 * the source hands out a different document object. respond() chooses gzip or plain bytes, sets
 * ETag, Last-Modified, Vary and Cache-Control, and answers 304 when the request's validators still
 * match.
 */
#include "server/feeds/FeedResponder.h"

#include "server/http/ContentCoding.h"
#include "server/http/HttpDate.h"

#include <QByteArray>

namespace {

constexpr const char *feedContentType = "text/xml; charset=utf-8";

bool matchesAny(const std::string &ifNoneMatch, const PreparedFeed &feed)
{
    // Weak prefixes are dropped and "*" matches anything; either ETag form counts, so a client
    // holding the gzip tag still gets 304 on a plain request.
    for (QByteArray tag : QByteArray::fromStdString(ifNoneMatch).split(',')) {
        tag = tag.trimmed();
        if (tag.startsWith("W/"))
            tag = tag.mid(2);
        if (tag == "*" || tag.toStdString() == feed.etag || tag.toStdString() == feed.gzipEtag)
            return true;
    }
    return false;
}

bool notModified(const HttpRequest &request, const PreparedFeed &feed)
{
    const std::string ifNoneMatch = request.header("If-None-Match");
    // When If-None-Match is present it alone decides; If-Modified-Since is read only without it.
    if (!ifNoneMatch.empty())
        return matchesAny(ifNoneMatch, feed);
    const QDateTime since = HttpDate::parse(request.header("If-Modified-Since"));
    // An unparsable date gives an invalid time, which never yields 304.
    return since.isValid() && feed.modified <= since;
}

} // namespace

FeedResponder::FeedResponder(std::shared_ptr<FeedSource> source)
    : m_source(std::move(source))
{
}

std::shared_ptr<const PreparedFeed> FeedResponder::prepared(Region region)
{
    std::shared_ptr<const FeedDocument> document = m_source->current(region);
    if (!document)
        return nullptr;
    std::lock_guard lock(m_mutex);
    auto &slot = m_prepared.at(region == Region::US ? 0 : 1);
    // Compared by pointer, relying on the source returning the same object until its document
    // changes.
    if (!slot || slot->document != document)
        slot = PreparedFeed::prepare(std::move(document));
    return slot;
}

HttpResponse FeedResponder::answer(Region region, const HttpRequest &request)
{
    const std::shared_ptr<const PreparedFeed> feed = prepared(region);
    if (!feed)
        return HttpResponse::text(404, "no such feed\n");
    return respond(*feed, request, feedContentType);
}

HttpResponse FeedResponder::respond(
    const PreparedFeed &feed, const HttpRequest &request, const std::string &contentType)
{
    const bool gzip = feed.gzip && ContentCoding::acceptsGzip(request.header("Accept-Encoding"));
    HttpResponse response;
    response.headers = { { "ETag", gzip ? feed.gzipEtag : feed.etag }, { "Last-Modified", feed.lastModified },
        { "Vary", "Accept-Encoding" }, { "Cache-Control", "no-cache" } };
    if (notModified(request, feed)) {
        response.status = 304;
        return response;
    }
    response.contentType = contentType;
    response.body = gzip ? feed.gzip : feed.identity;
    if (gzip)
        response.headers.emplace_back("Content-Encoding", "gzip");
    return response;
}
