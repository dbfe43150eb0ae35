#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// One line per answered request ("tarnwick.server: GET /path 200", the server's other lines'
// form), written to standard error by a thread of its own. An I/O thread only appends to a buffer,
// so writing the log never holds up an answer; a log that cannot keep up (a full pipe) costs lines,
// which are counted and reported, never memory. Lines are written within flushInterval, at once
// when the buffer is large, and on flush().
class AccessLog {
public:
    static constexpr std::size_t flushAtBytes = 64 * 1024;
    static constexpr std::size_t maxBufferedBytes = 4 * 1024 * 1024;
    static constexpr auto flushInterval = std::chrono::milliseconds(200);
    static constexpr auto flushWait = std::chrono::seconds(2);

    // fd: where lines go (standard error in the server, a pipe in tests).
    explicit AccessLog(int fd = 2);
    ~AccessLog(); // writes what is left, unless the descriptor has stopped taking anything
    AccessLog(const AccessLog &) = delete;
    AccessLog &operator=(const AccessLog &) = delete;

    // Nothing is kept while the "tarnwick.server" category's info level is off.
    void record(std::string_view method, std::string_view path, int status);
    // Returns once every line recorded so far is written, or after flushWait when the descriptor
    // takes nothing.
    void flush();

private:
    void writeLoop();
    void writeAll(const std::string &bytes) const;

    const int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::string m_buffer;
    std::size_t m_dropped = 0;
    unsigned long long m_recorded = 0;
    unsigned long long m_done = 0;
    bool m_flushWanted = false;
    std::atomic<bool> m_ending { false };
    std::thread m_writer;
};
