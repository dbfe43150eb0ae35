#include "server/http/HttpRequest.h"

#include <algorithm>
#include <cctype>

std::string HttpRequest::header(std::string_view name) const
{
    const auto sameName = [name](const std::pair<std::string, std::string> &field) {
        // Giving std::equal both ranges also compares their lengths, so "Host" does not match
        // "Hostname". The characters pass through unsigned char before tolower.
        return std::equal(field.first.begin(), field.first.end(), name.begin(), name.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    };
    const auto found = std::find_if(headers.begin(), headers.end(), sameName);
    return found == headers.end() ? std::string() : found->second;
}
