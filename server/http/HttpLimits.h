#pragma once

#include <chrono>
#include <cstddef>

// What one connection may cost the server. A request over a limit is answered with its status
// (431, 413, 408) and the connection closed; none of them holds a thread.
struct HttpLimits {
    std::size_t maxHeaderBytes = 16 * 1024;
    std::size_t maxHeaderCount = 64;
    // From the first byte of a request to the end of its header.
    std::chrono::milliseconds headerDeadline { 10'000 };
    // A body must arrive at least this fast on average, counted from the end of its header after a
    // grace of headerDeadline, whatever length it announced; a slow sender otherwise holds a
    // connection (and its buffer) for as long as it likes.
    std::size_t minBodyBytesPerSecond = 32 * 1024;
    // A new connection must begin its first request within this: one that sends nothing holds
    // a descriptor and a place under maxConnectionsPerAddress.
    std::chrono::milliseconds firstRequestDeadline { 10'000 };
    // A keep-alive connection with no request is closed after this long. Clients poll once a
    // minute, so it outlasts one poll interval.
    std::chrono::milliseconds idleTimeout { 90'000 };
    std::chrono::milliseconds writeDeadline { 30'000 };
    // After refusing a body it has not read, the server keeps reading (and dropping) this long at
    // most, so the client gets to read the refusal instead of a reset.
    std::chrono::milliseconds lingerTime { 5'000 };
    std::size_t maxConnections = 20'000;
    // Connections open at once from one address (a trusted proxy's are not counted), so that one
    // host cannot hold every connection the server takes.
    std::size_t maxConnectionsPerAddress = 256;
    // Blocking work waiting for the pool; more is answered with 503 at once. A connection has at
    // most one request in hand, so by default the bound is the connection limit and overload is
    // shed by maxQueueWait instead: a refusal at once costs a client nothing, so it asks again at
    // once and most answers become refusals, while a request that waited is refused only when it
    // could not be served in time.
    std::size_t maxQueuedJobs = 20'000;
    // Blocking work that waited longer than this for a worker is answered with 503 instead of
    // being done: its client has most likely given up, and doing it would only delay the rest.
    std::chrono::milliseconds maxQueueWait { 10'000 };
};
