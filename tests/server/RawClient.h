#pragma once

// Before Asio, whose awaitable.hpp uses std::exchange without including it.
#include <utility>

#include <boost/asio.hpp>
#include <chrono>
#include <optional>
#include <string>

// A plain TCP client on 127.0.0.1 that sends exactly the bytes it is given, so a test can send what
// no well-behaved HTTP client would. Every read gives up after a deadline.
class RawClient {
public:
    explicit RawClient(int port);

    bool connected() const { return m_connected; }
    bool send(const std::string &bytes);
    // One whole response (head and, by its Content-Length, body unless it answers a HEAD), or
    // nullopt when the server closed or said nothing within the time.
    std::optional<std::string> readResponse(
        std::chrono::milliseconds within = std::chrono::seconds(5), bool withBody = true);
    // Whether the server closed the connection within the time (data on the way is dropped).
    bool closedWithin(std::chrono::milliseconds within);
    void close();

    // The status code at the start of a response, or 0.
    static int statusOf(const std::string &response);
    static std::string bodyOf(const std::string &response);

private:
    bool readSome(std::chrono::steady_clock::time_point deadline);

    boost::asio::io_context m_io;
    boost::asio::ip::tcp::socket m_socket;
    std::string m_received;
    bool m_connected = false;
    bool m_eof = false;
};
