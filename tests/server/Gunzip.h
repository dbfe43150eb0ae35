#pragma once

#include <string>
#include <string_view>

// The bytes a gzip member holds, decoded the way an HTTP client would; empty when it is not one.
std::string gunzipped(std::string_view member);
