/*
 * Tests AccessLog, which writes one line per request to a file descriptor. A Pipe gives the log a
 * write end and the test a non-blocking read end that drain empties without waiting. With it the
 * tests check what reached the descriptor, how a log nobody reads behaves, how one whose
 * descriptor takes nothing ends, and whether filtering the server's info lines silences it.
 */
#include "server/http/AccessLog.h"

#include <QLoggingCategory>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct Pipe {
    Pipe()
    {
        // Both ends close on exec; the read end is made non-blocking so drain returns as soon as
        // the pipe is empty.
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    ~Pipe()
    {
        close(fds[0]);
        close(fds[1]);
    }
    std::string drain() const
    {
        std::string text;
        char chunk[65536];
        ssize_t got = 0;
        // Stops on 0, when the write end is closed, or on -1, when nothing is buffered.
        while ((got = read(fds[0], chunk, sizeof chunk)) > 0)
            text.append(chunk, std::size_t(got));
        return text;
    }
    int fds[2] = { -1, -1 };
};

TEST(AccessLog, WritesEscapedLinesInTheServersForm)
{
    Pipe pipe;
    {
        AccessLog log(pipe.fds[1]);
        log.record("GET", "/tarnwick/us.xml", 200);
        // A newline in the path must come out as \x0a so that one request cannot forge a second
        // log line.
        log.record("GET", "/a\nfake line", 404);
        log.flush();
        EXPECT_EQ(pipe.drain(),
            "tarnwick.server: GET /tarnwick/us.xml 200\n"
            "tarnwick.server: GET /a\\x0afake line 404\n");
        // Recorded but not flushed; the destructor at the end of the scope must still write it.
        log.record("HEAD", "/last", 200);
    }
    EXPECT_EQ(pipe.drain(), "tarnwick.server: HEAD /last 200\n") << "written when the log ends";
}

// Nobody reads the pipe: recording never waits for it, the buffer stops growing at its bound, and
// the lines left out are reported once the pipe drains.
TEST(AccessLog, ALogNobodyReadsCostsLinesNotMemoryOrTime)
{
    Pipe pipe;
    AccessLog log(pipe.fds[1]);
    const std::string path(100, 'p');
    // Records twice the buffer bound's worth of 100-byte paths, so the buffer must overflow.
    const int lines = int(2 * AccessLog::maxBufferedBytes / path.size());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < lines; ++i)
        log.record("GET", path, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    std::string text;
    while (text.find("lines were left out") == std::string::npos
        && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        text += pipe.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(text.find("tarnwick.server: the access log fell behind; "), std::string::npos);
    // Output may not exceed the buffer bound plus slack of two 64 KiB chunks and 4096 bytes.
    EXPECT_LT(text.size(), AccessLog::maxBufferedBytes + 2 * 65536 + 4096);
}

TEST(AccessLog, EndsEvenWhenItsDescriptorTakesNothing)
{
    Pipe pipe;
    fcntl(pipe.fds[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, 'f');
    // Writes until a non-blocking write fails, so the descriptor the log gets accepts no more
    // bytes.
    while (write(pipe.fds[1], filler.data(), filler.size()) > 0) { }
    const auto start = std::chrono::steady_clock::now();
    {
        AccessLog log(pipe.fds[1]);
        log.record("GET", "/", 200);
        log.flush();
    }
    // Flushing and ending must give up after flushWait rather than block, with three seconds of
    // slack.
    EXPECT_LT(std::chrono::steady_clock::now() - start, AccessLog::flushWait + std::chrono::seconds(3));
}

TEST(AccessLog, KeepsNothingWhileTheServersInfoLinesAreOff)
{
    Pipe pipe;
    // With the tarnwick.server info category off, the log must write nothing at all.
    QLoggingCategory::setFilterRules(QStringLiteral("tarnwick.server.info=false"));
    {
        AccessLog log(pipe.fds[1]);
        log.record("GET", "/", 200);
    }
    // Restores the default filter rules so later tests log normally.
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(pipe.drain(), "");
}

} // namespace
