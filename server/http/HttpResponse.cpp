/*
 * Builds a response whose text moves into a shared immutable body; headers stay empty and the
 * connection is kept.
 */
#include "server/http/HttpResponse.h"

HttpResponse HttpResponse::text(int status, std::string text, std::string contentType)
{
    HttpResponse response;
    response.status = status;
    response.contentType = std::move(contentType);
    response.body = std::make_shared<const std::string>(std::move(text));
    return response;
}
