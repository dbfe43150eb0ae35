/*
 * Runs HttpFetch::get and HttpFetch::userAgent against an httplib server on the loopback address,
 * with each route standing for one kind of answer. The server listens on its own thread, so a test
 * thread or a helper thread can block in get while the server replies, stalls or never answers.
 * The tests check four things: a body comes back only for a complete 200 answer within the size
 * and time limits, the request names the program, addresses that are not HTTP and closed ports
 * fail with an error, and a stop token ends a waiting fetch with the error "aborted".
 */
#include "platform/HttpFetch.h"
#include "platform/Version.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <atomic>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stop_token>
#include <thread>

namespace {

// A small server on 127.0.0.1 with one route per way an answer can go wrong.
class LocalServer {
public:
    // Routes are registered before binding. The system picks the port, which is then read back.
    // The constructor waits until the listening thread reports running, so the first request
    // cannot reach a port that nothing serves yet.
    LocalServer()
    {
        m_server.Get("/ok", [](const httplib::Request &, httplib::Response &response) {
            response.set_content("<servers/>", "text/xml");
        });
        // Echoes the request's User-Agent header as the body, so a test can compare what the
        // server actually received.
        m_server.Get("/agent", [](const httplib::Request &request, httplib::Response &response) {
            response.set_content(request.get_header_value("User-Agent"), "text/plain");
        });
        m_server.Get("/missing", [](const httplib::Request &, httplib::Response &response) {
            response.status = 404;
            response.set_content("not here", "text/plain");
        });
        m_server.Get(
            "/moved", [](const httplib::Request &, httplib::Response &response) { response.set_redirect("/ok"); });
        // 64 KiB, four times the 16 KiB maxBodyBytes that the first test sets, so the body is too
        // large for that test's limit.
        m_server.Get("/large", [](const httplib::Request &, httplib::Response &response) {
            response.set_content(std::string(64 * 1024, 'x'), "text/plain");
        });
        m_server.Get("/silent", [](const httplib::Request &, httplib::Response &response) {
            // The 1500 ms sleep outlasts the first test's 500 ms timeout, so the client gives up
            // before any answer arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            response.set_content("late", "text/plain");
        });
        // Answers only when the server goes away (or after 20 s).
        m_server.Get("/stalled", [this](const httplib::Request &, httplib::Response &response) {
            // 2000 rounds of 10 ms give the 20 s bound; m_released cuts the wait short when the
            // server is torn down.
            for (int i = 0; i < 2000 && !m_released; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            response.set_content("late", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~LocalServer()
    {
        // Set before stop so that a handler still inside /stalled leaves its loop; otherwise stop
        // and join could wait up to 20 s.
        m_released = true;
        m_server.stop();
        m_thread.join();
    }
    QUrl url(const char *path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path)));
    }

private:
    httplib::Server m_server;
    // Atomic because the destructor writes it on the test thread while a server handler thread
    // reads it.
    std::atomic<bool> m_released { false };
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

TEST(HttpFetch, DeliversABodyOnlyForACompleteSuccessfulAnswer)
{
    LocalServer server;
    HttpFetch::Options options;
    options.timeout = std::chrono::milliseconds(500);
    options.maxBodyBytes = 16 * 1024;
    struct Case {
        const char *path;
        std::optional<QByteArray> body;
        int status;
    } cases[] = {
        { "/ok", QByteArray("<servers/>"), 200 },
        { "/moved", QByteArray("<servers/>"), 200 },
        { "/missing", std::nullopt, 404 },
        { "/large", std::nullopt, 200 },
        { "/silent", std::nullopt, 0 },
    };
    // An empty error must go with a body, and a non-empty error with none. /large keeps status 200
    // despite losing its body, while /silent has status 0 because no answer came within the
    // timeout.
    for (const Case &c : cases) {
        const HttpFetch::Result result = HttpFetch::get(server.url(c.path), options);
        EXPECT_EQ(result.body, c.body) << c.path;
        EXPECT_EQ(result.status, c.status) << c.path;
        EXPECT_EQ(result.error.isEmpty(), c.body.has_value()) << c.path << " " << result.error.toStdString();
    }
}

// The server sees which program asks, and which version of it, as one product token.
TEST(HttpFetch, NamesTheProgramAndItsVersionAsUserAgent)
{
    LocalServer server;
    const QString ownName = QCoreApplication::applicationName();
    const struct {
        const char *applicationName;
        const char *product;
    } cases[] = {
        { "Tarnwick", "Tarnwick" },
        { "tarnwick-status", "tarnwick-status" },
        { "Tarnwick Crash Collector", "Tarnwick-Crash-Collector" },
        { "a/b (c);d", "a-b--c--d" },
    };
    for (const auto &c : cases) {
        QCoreApplication::setApplicationName(QString::fromUtf8(c.applicationName));
        // Relies on TARNWICK_VERSION being a string literal joined to "/" at compile time. The
        // table shows the mapping one character for one: in "a/b (c);d" the slash, space, both
        // parentheses and semicolon each become a hyphen, giving "a-b--c--d".
        const QByteArray expected = QByteArray(c.product) + "/" TARNWICK_VERSION;
        EXPECT_EQ(HttpFetch::userAgent(), expected) << c.applicationName;
        // Checks the header actually sent on the wire, not only the string that userAgent returns.
        EXPECT_EQ(HttpFetch::get(server.url("/agent")).body, expected) << c.applicationName;
    }
    // Restored so that later tests in the same process see the application name they started with.
    QCoreApplication::setApplicationName(ownName);
}

TEST(HttpFetch, RefusesWhatIsNotAnHttpAddressAndReportsAClosedPort)
{
    // Covers another scheme, a file path, an http URL with no host and text that is no URL at all;
    // each must give no body and a non-empty error.
    for (const char *address : { "ftp://127.0.0.1/x", "file:///etc/passwd", "http:///nohost", "not a url" }) {
        const HttpFetch::Result result = HttpFetch::get(QUrl(QLatin1String(address)));
        EXPECT_FALSE(result.body) << address;
        EXPECT_FALSE(result.error.isEmpty()) << address;
    }
    // Nothing listens on port 1 of the loopback address.
    HttpFetch::Options options;
    options.timeout = std::chrono::seconds(5);
    const HttpFetch::Result refused = HttpFetch::get(QUrl(QStringLiteral("http://127.0.0.1:1/")), options);
    EXPECT_FALSE(refused.body);
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.error.isEmpty());
}

// A quitting application stops its fetches: the waiting caller gets an ordinary failure at once,
// whether the stop comes before the request or while it waits on a server that does not answer.
TEST(HttpFetch, StopRequestEndsAPendingFetchAtOnce)
{
    LocalServer server;
    // -1 stops the token before the request starts; 300 stops it while the caller is already
    // waiting on /stalled.
    for (const int stopAfterMs : { -1, 300 }) {
        std::stop_source stop;
        if (stopAfterMs < 0)
            stop.request_stop();
        HttpFetch::Options options;
        // With a 30 s timeout and a 20 s stall bound, only the stop request can finish the fetch
        // inside the 5000 ms check below.
        options.timeout = std::chrono::seconds(30);
        options.stop = stop.get_token();
        HttpFetch::Result result;
        QElapsedTimer elapsed;
        elapsed.start();
        // result is written by the caller thread and read only after join, so the two threads
        // never touch it at the same time.
        std::thread caller([&] { result = HttpFetch::get(server.url("/stalled"), options); });
        if (stopAfterMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
            stop.request_stop();
        }
        caller.join();
        EXPECT_LT(elapsed.elapsed(), 5000) << stopAfterMs;
        EXPECT_TRUE(result.aborted) << stopAfterMs;
        EXPECT_FALSE(result.body) << stopAfterMs;
        EXPECT_EQ(result.error, QStringLiteral("aborted")) << stopAfterMs;
    }
    // The network thread serves the next caller as before.
    HttpFetch::Options options;
    options.timeout = std::chrono::seconds(10);
    // Fetching /ok after two aborted calls shows the aborts left nothing behind that blocks a new
    // request.
    EXPECT_TRUE(HttpFetch::get(server.url("/ok"), options).body);
}
