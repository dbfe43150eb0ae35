#pragma once

// A connection as the server's registry sees it, so a stop can reach every one of them.
class ServedConnection {
public:
    virtual ~ServedConnection() = default;
    // Closes the connection when it waits for a request; one with a request in hand finishes it
    // first and then closes. Safe to call from any thread.
    virtual void stopWhenIdle() = 0;
};
