/*
 * Writes access-log lines through one background thread. record() formats a line and appends it to
 * a shared buffer under m_mutex; writeLoop() wakes on a timer, a large buffer, flush() or the end,
 * swaps the buffer out and writes it with the lock released. m_recorded counts lines accepted and
 * m_done the count the last finished write covered, which is how flush() knows its lines are out.
 * The destructor sets m_ending and joins the thread.
 */
#include "server/http/AccessLog.h"

#include "server/http/ServerLog.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

AccessLog::AccessLog(int fd)
    : m_fd(fd)
    , m_writer([this] { writeLoop(); })
{
}

AccessLog::~AccessLog()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_one();
    m_writer.join();
}

void AccessLog::record(std::string_view method, std::string_view path, int status)
{
    if (!lcServer().isInfoEnabled())
        return;
    // Escaped as every line of client text is, so a request cannot forge or flood lines.
    const std::string line = QStringLiteral("%1: %2 %3 %4\n")
                                 .arg(QLatin1String(lcServer().categoryName()), loggable(std::string(method)),
                                     loggable(std::string(path)), QString::number(status))
                                 .toStdString();
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // A line that would take the buffer past maxBufferedBytes is counted and dropped, so
        // memory stays bounded.
        if (m_buffer.size() + line.size() > maxBufferedBytes) {
            ++m_dropped;
            return;
        }
        m_buffer += line;
        ++m_recorded;
        wake = m_buffer.size() >= flushAtBytes;
    }
    if (wake)
        m_wake.notify_one();
}

void AccessLog::flush()
{
    std::unique_lock lock(m_mutex);
    // Only lines recorded before this call are waited for; later ones never hold flush up.
    const unsigned long long target = m_recorded;
    m_flushWanted = true;
    m_wake.notify_one();
    m_written.wait_for(lock, flushWait, [&] { return m_done >= target || m_ending; });
}

void AccessLog::writeLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait_for(
            lock, flushInterval, [this] { return m_ending || m_flushWanted || m_buffer.size() >= flushAtBytes; });
        m_flushWanted = false;
        std::string bytes;
        bytes.swap(m_buffer);
        const unsigned long long recorded = m_recorded;
        if (m_dropped > 0) {
            bytes += QStringLiteral("%1: the access log fell behind; %2 lines were left out\n")
                         .arg(QLatin1String(lcServer().categoryName()))
                         .arg(m_dropped)
                         .toStdString();
            m_dropped = 0;
        }
        const bool ending = m_ending;
        lock.unlock();
        writeAll(bytes);
        lock.lock();
        m_done = recorded;
        m_written.notify_all();
        // Ends only after a pass begun with m_ending set finds nothing more buffered, so lines
        // recorded during the last write still go out.
        if (ending && m_buffer.empty())
            return;
    }
}

void AccessLog::writeAll(const std::string &bytes) const
{
    // At most PIPE_BUF at a time once the descriptor can take it, so a stalled reader holds up
    // the writer only until the log ends.
    std::size_t written = 0;
    while (written < bytes.size()) {
        pollfd ready { m_fd, POLLOUT, 0 };
        // Half-second polls let a descriptor that never becomes writable be given up on once the
        // log is ending.
        const int polled = ::poll(&ready, 1, 500);
        if (polled < 0 && errno != EINTR)
            return;
        if (polled <= 0) {
            if (m_ending.load())
                return;
            continue;
        }
        const ssize_t step
            = ::write(m_fd, bytes.data() + written, std::min<std::size_t>(PIPE_BUF, bytes.size() - written));
        if (step < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (step <= 0)
            return; // nowhere to write: the lines are lost, the server goes on
        written += std::size_t(step);
    }
}
