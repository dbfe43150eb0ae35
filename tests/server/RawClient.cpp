/*
 * Implements RawClient with blocking Boost.Asio calls on a private io_context, using poll to bound
 * each wait by a deadline. Received bytes gather in m_received; readResponse cuts whole responses
 * off its front, so bytes of a following response stay for the next call. Once a read fails,
 * readSome marks the stream ended for good.
 */
#include "tests/server/RawClient.h"

#include <poll.h>

RawClient::RawClient(int port)
    : m_socket(m_io)
{
    boost::system::error_code error;
    // The error_code overloads keep connect from throwing; a failure only leaves connected()
    // false.
    m_socket.connect({ boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port) }, error);
    m_connected = !error;
}

bool RawClient::send(const std::string &bytes)
{
    boost::system::error_code error;
    // write sends the whole buffer or reports an error.
    boost::asio::write(m_socket, boost::asio::buffer(bytes), error);
    return !error;
}

bool RawClient::readSome(std::chrono::steady_clock::time_point deadline)
{
    if (m_eof)
        return false;
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd descriptor { m_socket.native_handle(), POLLIN, 0 };
    // A passed deadline, a poll timeout or a poll error returns false without marking the stream
    // ended, so a later call may still read.
    if (left.count() <= 0 || ::poll(&descriptor, 1, int(left.count())) <= 0)
        return false;
    char buffer[16 * 1024];
    boost::system::error_code error;
    const std::size_t size = m_socket.read_some(boost::asio::buffer(buffer), error);
    // Any read error, end of stream included, sets m_eof, after which readSome returns false at
    // once.
    if (error) {
        m_eof = true;
        return false;
    }
    m_received.append(buffer, size);
    return true;
}

std::optional<std::string> RawClient::readResponse(std::chrono::milliseconds within, bool withBody)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        const std::size_t headEnd = m_received.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            std::size_t length = 0;
            const std::string head = m_received.substr(0, headEnd);
            // Searching from the CRLF keeps the status line out, and the header must be spelled
            // exactly so; 18 is the length of the search text, so stoul starts at the digits and
            // stops at the CR.
            const std::size_t field = head.find("\r\nContent-Length: ");
            // Offset 9 is the status code in an HTTP/1.x head; a 304 carries no body whatever its
            // Content-Length says.
            if (withBody && field != std::string::npos && head.compare(9, 3, "304") != 0)
                length = std::stoul(head.substr(field + 18));
            // For example, a blank line found at 100 with a length of 20 needs 124 bytes before
            // anything is returned.
            if (m_received.size() >= headEnd + 4 + length) {
                std::string response = m_received.substr(0, headEnd + 4 + length);
                m_received.erase(0, response.size());
                return response;
            }
        }
        if (!readSome(deadline))
            return std::nullopt;
    }
}

bool RawClient::closedWithin(std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    // Reads until a read fails or the time runs out; only a failed read sets m_eof.
    while (readSome(deadline)) { }
    return m_eof;
}

void RawClient::close()
{
    boost::system::error_code ignored;
    m_socket.close(ignored);
}

int RawClient::statusOf(const std::string &response)
{
    // Needs the HTTP/1. prefix and more than 12 bytes; atoi at offset 9 reads the three digits and
    // stops at the space after them.
    return response.rfind("HTTP/1.", 0) == 0 && response.size() > 12 ? std::atoi(response.c_str() + 9) : 0;
}

std::string RawClient::bodyOf(const std::string &response)
{
    const std::size_t headEnd = response.find("\r\n\r\n");
    return headEnd == std::string::npos ? std::string() : response.substr(headEnd + 4);
}
