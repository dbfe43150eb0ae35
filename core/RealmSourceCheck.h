#pragma once

#include "core/RealmSource.h"

#include <QString>
#include <chrono>

// The preferences' "Check" button: asks the chosen source once, the way a refresh would, and says
// what it found in words a player understands. Blocking; run it off the UI thread.
namespace RealmSourceCheck {

struct Request {
    RealmSource source; // kind, client ID and API addresses
    QString serverUrl; // the server's base address (server kind)
    QString secret; // the API client's secret (api kind)
    int region = 0; // 0 United States, any other Europe
    std::chrono::milliseconds timeout { 10000 };
};

struct Result {
    bool connected = false;
    QString message;
};

Result run(const Request &request);

// "the United States" or "Europe", as the check's answer names a region.
QString regionName(int region);

} // namespace RealmSourceCheck
