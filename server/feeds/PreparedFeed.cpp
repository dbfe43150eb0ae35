/*
 * Builds a PreparedFeed from a document once: the plain bytes, a gzip copy kept only when it is
 * non-empty and smaller, two ETags and the Last-Modified date.
 */
#include "server/feeds/PreparedFeed.h"

#include "server/http/Gzip.h"
#include "server/http/HttpDate.h"

#include <QCryptographicHash>

std::shared_ptr<const PreparedFeed> PreparedFeed::prepare(std::shared_ptr<const FeedDocument> document, int gzipLevel)
{
    auto prepared = std::make_shared<PreparedFeed>();
    prepared->identity = std::make_shared<const std::string>(document->body.toStdString());
    std::string compressed = gzipCompressed(*prepared->identity, gzipLevel);
    if (!compressed.empty() && compressed.size() < prepared->identity->size())
        prepared->gzip = std::make_shared<const std::string>(std::move(compressed));
    // The tag is the first 12 bytes of the SHA-256 as 24 hex digits; the gzip tag adds -gz, so the
    // two forms never share a tag.
    const QByteArray digest = QCryptographicHash::hash(document->body, QCryptographicHash::Sha256).left(12).toHex();
    prepared->etag = '"' + digest.toStdString() + '"';
    prepared->gzipEtag = '"' + digest.toStdString() + "-gz\"";
    prepared->modified = QDateTime::fromSecsSinceEpoch(document->modified.toSecsSinceEpoch(), Qt::UTC);
    prepared->lastModified = HttpDate::format(prepared->modified);
    prepared->document = std::move(document);
    return prepared;
}
