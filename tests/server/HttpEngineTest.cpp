/*
 * These tests run an HTTP server in-process and drive it with raw bytes from RawClient. They check
 * status codes, when connections close, and how long answers take under shortened HttpLimits. Each
 * fixture test calls start() to build a router with three routes: an instant /quick, an /echo
 * limited to 1024-byte bodies, and a blocking /slow. The /slow handler parks in a Gate shared
 * between the test thread and the server's worker threads. The test learns how many workers are
 * inside with waitForEntered and releases them with open(), which makes pool saturation, queue
 * limits and graceful stop deterministic. The TLS test instead builds a server of its own around a
 * freshly generated certificate.
 */
#include "tests/server/InProcessServer.h"
#include "tests/server/RawClient.h"

#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <boost/asio/ssl.hpp>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A blocking route that waits until the test lets it go (or 10 s pass, so a failing test can't hang).
class Gate {
public:
    // Each entry is counted and announced before the thread waits, so a test in waitForEntered
    // wakes as soon as a worker arrives. The predicate form of wait_for guards against spurious
    // wakeups.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait_for(lock, 10s, [this] { return m_open; });
    }
    // The gate never closes again, so any later wait() returns at once.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool waitForEntered(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [this, count] { return m_entered >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_entered = 0;
};

// The deadlines are cut to fractions of a second so that timeout tests finish quickly. The 8 KiB
// header limit and 64-field limit are the ones the refusal cases exceed.
HttpLimits testLimits()
{
    HttpLimits limits;
    limits.maxHeaderBytes = 8 * 1024;
    limits.maxHeaderCount = 64;
    limits.headerDeadline = 1500ms;
    limits.idleTimeout = 700ms;
    limits.firstRequestDeadline = 700ms;
    limits.lingerTime = 1s;
    // Every test client comes from 127.0.0.1.
    limits.maxConnectionsPerAddress = 100'000;
    return limits;
}

class HttpEngineTest : public testing::Test {
protected:
    void start(HttpLimits limits = testLimits())
    {
        m_server = std::make_unique<InProcessServer>(
            [this](HttpRouter &router) {
                router.add("GET", "/quick", [](const HttpRequest &) { return HttpResponse::text(200, "quick\n"); });
                // The trailing 1024 is the route's body limit: a 1024-byte body is served, while
                // bodies of 5000 bytes or 3 KiB are refused with 413.
                router.add(
                    "POST", "/echo",
                    [](const HttpRequest &request) {
                        return HttpResponse::text(200, std::to_string(request.body.size()) + " bytes\n");
                    },
                    1024);
                // The route is Blocking, so its handler runs on the worker pool. The extra
                // function is tried first and answers directly when it returns a response. When it
                // returns nullopt or throws, the request goes to the pool.
                router.add(
                    "POST", "/slow",
                    [this](const HttpRequest &) {
                        m_gate.wait();
                        return HttpResponse::text(200, "slow\n");
                    },
                    1024, HttpRouter::Work::Blocking,
                    // "now" can be answered at once; "!!" fails trying, which hands it to the pool.
                    [](const HttpRequest &request) -> std::optional<HttpResponse> {
                        if (request.body == "!!")
                            throw std::runtime_error("cannot tell at once");
                        if (request.body == "now")
                            return HttpResponse::text(200, "at once\n");
                        return std::nullopt;
                    });
            },
            limits);
        ASSERT_TRUE(m_server->isRunning());
    }

    int port() const { return m_server->port(); }

    // A fresh connection's GET /quick: the status, or 0 when no answer came within a second.
    int quickStatus()
    {
        RawClient client(port());
        client.send("GET /quick HTTP/1.1\r\nHost: t\r\n\r\n");
        const auto response = client.readResponse(1s);
        return response ? RawClient::statusOf(*response) : 0;
    }

    Gate m_gate;
    std::unique_ptr<InProcessServer> m_server;
};

// The body "hi" is neither "now" nor "!!", so the quick attempt returns nullopt. The request
// always goes to the pool and blocks on the gate.
const std::string slowRequest = "POST /slow HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\nhi";

} // namespace

// Each case exceeds one limit. A 20000-byte field breaks the 8 KiB header limit, and 100 fields
// break the 64-field limit. Each "400" chunk size is hex for 1024, so three chunks carry 3072
// bytes and go over the 1024-byte echo limit without any length being announced. The final case
// sits exactly at 1024 and is served.
TEST_F(HttpEngineTest, RefusesRequestsOverTheLimits)
{
    start();
    std::string manyFields;
    for (int i = 0; i < 100; ++i)
        manyFields += "X-Field-" + std::to_string(i) + ": v\r\n";
    std::string chunked;
    for (int i = 0; i < 3; ++i)
        chunked += "400\r\n" + std::string(1024, 'c') + "\r\n";
    const struct {
        const char *what;
        std::string request;
        int status;
        bool closes;
    } cases[] = {
        { "header too large", "GET /quick HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431,
            true },
        { "too many fields", "GET /quick HTTP/1.1\r\nHost: t\r\n" + manyFields + "\r\n", 431, true },
        { "announced body too large",
            "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b'), 413, true },
        { "chunked body too large", "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked,
            413, true },
        { "compressed body",
            "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\n0123456789", 415,
            true },
        { "malformed header", "GET /quick HTTP/1.1\r\nno colon here\r\n\r\n", 400, true },
        { "unknown path", "GET /nowhere HTTP/1.1\r\nHost: t\r\n\r\n", 404, false },
        { "unknown path with a body", "POST /nowhere HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\nabc", 404, true },
        { "wrong method", "DELETE /quick HTTP/1.1\r\nHost: t\r\n\r\n", 405, false },
        { "within the limits",
            "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 1024\r\n\r\n" + std::string(1024, 'x'), 200, false },
    };
    for (const auto &c : cases) {
        RawClient client(port());
        ASSERT_TRUE(client.connected());
        client.send(c.request);
        const auto response = client.readResponse(3s);
        ASSERT_TRUE(response) << c.what;
        EXPECT_EQ(RawClient::statusOf(*response), c.status) << c.what;
        // Errors that leave request bytes unread or the stream unparseable must close the
        // connection. A 404 or 405 without a body keeps it open.
        if (c.closes) {
            EXPECT_NE(response->find("Connection: close"), std::string::npos) << c.what;
            EXPECT_TRUE(client.closedWithin(3s)) << c.what;
        } else {
            // Still usable for the next request.
            client.send("GET /quick HTTP/1.1\r\nHost: t\r\n\r\n");
            const auto next = client.readResponse(3s);
            ASSERT_TRUE(next) << c.what;
            EXPECT_EQ(RawClient::statusOf(*next), 200) << c.what;
        }
        // After each case a new connection must still be answered, so no refusal leaves the server
        // stuck.
        EXPECT_EQ(quickStatus(), 200) << "after " << c.what;
    }
}

TEST_F(HttpEngineTest, KeepsConnectionsForPipelinedHeadAndContinuedRequests)
{
    start();
    RawClient client(port());
    // Two requests in a single write must be answered in order on the same connection.
    client.send("GET /quick HTTP/1.1\r\nHost: t\r\n\r\nGET /nowhere HTTP/1.1\r\nHost: t\r\n\r\n");
    const auto first = client.readResponse();
    const auto second = client.readResponse();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(RawClient::statusOf(*first), 200);
    EXPECT_EQ(RawClient::bodyOf(*first), "quick\n");
    EXPECT_EQ(RawClient::statusOf(*second), 404);

    client.send("HEAD /quick HTTP/1.1\r\nHost: t\r\n\r\n");
    const auto head = client.readResponse(5s, false);
    ASSERT_TRUE(head);
    EXPECT_EQ(RawClient::statusOf(*head), 200);
    // HEAD reports the length GET would send: "quick\n" is 6 bytes, though no body follows.
    EXPECT_NE(head->find("Content-Length: 6\r\n"), std::string::npos) << *head;

    // With Expect: 100-continue the server must send the interim 100 before the client sends the
    // body.
    client.send("POST /echo HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    const auto goAhead = client.readResponse();
    ASSERT_TRUE(goAhead);
    EXPECT_EQ(RawClient::statusOf(*goAhead), 100);
    client.send("hello");
    const auto echoed = client.readResponse();
    ASSERT_TRUE(echoed);
    EXPECT_EQ(RawClient::bodyOf(*echoed), "5 bytes\n");

    // HTTP/1.0 closes unless asked otherwise.
    client.send("GET /quick HTTP/1.0\r\n\r\n");
    const auto old = client.readResponse();
    ASSERT_TRUE(old);
    // rfind(..., 0) == 0 checks that the response starts with "HTTP/1.0 200".
    EXPECT_EQ(old->rfind("HTTP/1.0 200", 0), 0u) << *old;
    EXPECT_TRUE(client.closedWithin(2s));
}

// Many connections dribbling a header one line at a time hold no thread: a normal client keeps
// getting its answer within a second, and each dribbler is cut off at the header deadline.
TEST_F(HttpEngineTest, SlowSendersDoNotHoldUpOtherClients)
{
    start();
    std::vector<std::unique_ptr<RawClient>> slow;
    // All 40 clients stop after the request line, so each connection is waiting in the middle of
    // its header.
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<RawClient>(port()));
        slow.back()->send("GET /quick HTTP/1.1\r\n");
    }
    const auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < 10; ++round) {
        for (auto &client : slow)
            client->send("X-Slow: " + std::to_string(round) + "\r\n");
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(quickStatus(), 200) << "round " << round;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << "round " << round;
        std::this_thread::sleep_for(300ms);
    }
    // Ten rounds of at least 300 ms each run past the 1.5 s header deadline. The assertion makes
    // sure that time has really passed before expecting every dribbler to be closed.
    ASSERT_GT(std::chrono::steady_clock::now() - started, 2s);
    for (auto &client : slow)
        EXPECT_TRUE(client->closedWithin(1s));
}

// A body must keep arriving at the minimum rate, whatever length it announced: a sender that
// trickles is cut off once it falls behind, one that keeps up is served.
TEST_F(HttpEngineTest, BodiesMustKeepUpTheMinimumRate)
{
    HttpLimits limits = testLimits();
    // With a 1 s header deadline and a minimum of 100 bytes per second, a 1000-byte body announced
    // at once would get 1 s + 10 s.
    limits.headerDeadline = 1s;
    limits.minBodyBytesPerSecond = 100;
    start(limits);
    const std::string head = "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\n";
    RawClient trickle(port());
    RawClient steady(port());
    trickle.send(head);
    steady.send(head);
    // Four seconds: the steady sender sends 250 bytes a second, the trickle 25.
    for (int round = 0; round < 20; ++round) {
        steady.send(std::string(50, 's'));
        if (round % 2 == 0)
            trickle.send(std::string(10, 't'));
        std::this_thread::sleep_for(200ms);
    }
    // By the length it announced the trickle had 1 s + 10 s; by what it sent, about 1.3 s.
    EXPECT_TRUE(trickle.closedWithin(500ms));
    const auto answer = steady.readResponse(2s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(RawClient::bodyOf(*answer), "1000 bytes\n");
}

// A connection that never sends a request is closed sooner than a client between two polls.
TEST_F(HttpEngineTest, AConnectionThatSendsNothingIsNotKeptLikeAnIdleClient)
{
    HttpLimits limits = testLimits();
    // The first-request deadline is 300 ms and the idle timeout 5 s. A silent connection must be
    // closed within the 1.5 s check, while the polling client stays open.
    limits.firstRequestDeadline = 300ms;
    limits.idleTimeout = 5s;
    start(limits);
    RawClient silent(port());
    RawClient polling(port());
    polling.send("GET /quick HTTP/1.1\r\nHost: t\r\n\r\n");
    ASSERT_TRUE(polling.readResponse(1s));
    EXPECT_TRUE(silent.closedWithin(1500ms));
    EXPECT_FALSE(polling.closedWithin(100ms)) << "kept for its idle time";
}

TEST_F(HttpEngineTest, IdleKeepAliveConnectionsAreClosedAfterTheirTimeout)
{
    // With testLimits both the first-request deadline and the idle timeout are 700 ms. All 300
    // connections, plus the one quickStatus leaves open, should be gone well inside the 5 s wait.
    start();
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<RawClient>(port()));
        ASSERT_TRUE(idle.back()->connected());
    }
    EXPECT_EQ(quickStatus(), 200);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (m_server->server().openConnections() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(m_server->server().openConnections(), 0u);
    for (auto &client : idle)
        EXPECT_TRUE(client->closedWithin(100ms));
}

// Blocking work waits on the pool, never on the I/O threads; past the queue bound it is refused
// with 503 at once.
TEST_F(HttpEngineTest, BlockingWorkRunsOnABoundedPool)
{
    HttpLimits limits = testLimits();
    // maxQueuedJobs is 2 and three slow requests are sent, so exactly one is refused. Which one
    // depends on arrival order, so each client is read briefly to find it.
    limits.maxQueuedJobs = 2;
    limits.headerDeadline = 10s;
    start(limits);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawClient>(port()));
        clients.back()->send(slowRequest);
    }
    ASSERT_TRUE(m_gate.waitForEntered(1));
    // The slow handlers are waiting in the gate, yet /quick must still answer. This shows the
    // blocking work holds no I/O thread.
    EXPECT_EQ(quickStatus(), 200) << "a quick route answers while the pool is busy";

    int refused = -1;
    for (int i = 0; i < 3; ++i) {
        const auto response = clients[i]->readResponse(300ms);
        if (response) {
            EXPECT_EQ(RawClient::statusOf(*response), 503);
            EXPECT_EQ(refused, -1) << "only one request is over the bound";
            refused = i;
        }
    }
    ASSERT_NE(refused, -1);
    // Once the gate opens, the two accepted requests finish with the handler's body.
    m_gate.open();
    for (int i = 0; i < 3; ++i) {
        if (i == refused)
            continue;
        const auto response = clients[i]->readResponse(5s);
        ASSERT_TRUE(response);
        EXPECT_EQ(RawClient::bodyOf(*response), "slow\n");
    }
}

// A blocking route's request that can be answered at once does not wait for the pool; the others,
// and one whose attempt failed, go there.
TEST_F(HttpEngineTest, WhatCanBeAnsweredAtOnceSkipsTheBusyPool)
{
    start();
    RawClient held(port());
    held.send(slowRequest);
    ASSERT_TRUE(m_gate.waitForEntered(1));

    RawClient atOnce(port());
    // "now" is answered by the quick attempt on arrival, although a worker is held in the gate.
    atOnce.send("POST /slow HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\nnow");
    const auto answered = atOnce.readResponse(1s);
    ASSERT_TRUE(answered) << "answered while the pool is busy";
    EXPECT_EQ(RawClient::bodyOf(*answered), "at once\n");

    RawClient failed(port());
    failed.send("POST /slow HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\n!!");
    // The attempt for "!!" throws, so the request runs the slow handler. That handler blocks on
    // the still-closed gate, so no answer comes until open().
    EXPECT_FALSE(failed.readResponse(300ms)) << "waits for the pool";
    m_gate.open();
    for (RawClient *client : { &held, &failed }) {
        const auto response = client->readResponse(5s);
        ASSERT_TRUE(response);
        EXPECT_EQ(RawClient::bodyOf(*response), "slow\n");
    }
}

// Work that waited too long for a worker is not done: its client has most likely gone.
TEST_F(HttpEngineTest, WorkThatWaitedTooLongIsAnsweredBusy)
{
    HttpLimits limits = testLimits();
    // A job that waits longer than 200 ms for a worker is answered 503 instead of being run.
    limits.maxQueueWait = 200ms;
    limits.headerDeadline = 10s;
    start(limits);
    // Both workers busy, then one more call that has to wait for them.
    RawClient first(port());
    first.send(slowRequest);
    RawClient second(port());
    second.send(slowRequest);
    ASSERT_TRUE(m_gate.waitForEntered(2));
    RawClient late(port());
    late.send(slowRequest);
    // The late request waits 400 ms, twice maxQueueWait, before any worker is freed.
    std::this_thread::sleep_for(400ms);
    m_gate.open();
    for (RawClient *client : { &first, &second }) {
        const auto done = client->readResponse();
        ASSERT_TRUE(done);
        EXPECT_EQ(RawClient::statusOf(*done), 200);
    }
    const auto refused = late.readResponse();
    ASSERT_TRUE(refused);
    EXPECT_EQ(RawClient::statusOf(*refused), 503);
}

TEST_F(HttpEngineTest, GracefulStopFinishesTheRequestInHandAndNothingMore)
{
    HttpLimits limits = testLimits();
    // The 60 s idle timeout guarantees that the idle client is closed by the stop itself, not by
    // timing out.
    limits.idleTimeout = 60s;
    start(limits);
    RawClient idle(port());
    idle.send("GET /quick HTTP/1.1\r\nHost: t\r\n\r\n");
    ASSERT_TRUE(idle.readResponse());
    RawClient working(port());
    working.send(slowRequest);
    ASSERT_TRUE(m_gate.waitForEntered(1));

    // stopGracefully blocks until the request in hand is done. It runs on another thread so the
    // test can watch connections while the stop is under way.
    auto stopped = std::async(std::launch::async, [this] { return m_server->server().stopGracefully(5s); });
    EXPECT_TRUE(idle.closedWithin(2s)) << "a connection waiting for a request is closed at once";
    RawClient late(port());
    // A late connect may be refused outright or accepted and then closed; either shows that no new
    // connection is served.
    EXPECT_TRUE(!late.connected() || late.closedWithin(2s)) << "no new connection is served";
    EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout) << "the request in hand is waited for";

    m_gate.open();
    const auto response = working.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(RawClient::bodyOf(*response), "slow\n");
    // The response finished during the stop carries Connection: close, so the client does not send
    // another request on it.
    EXPECT_NE(response->find("Connection: close"), std::string::npos);
    EXPECT_TRUE(stopped.get());
}

TEST_F(HttpEngineTest, GracefulStopGivesUpAfterTheGrace)
{
    start();
    RawClient working(port());
    working.send(slowRequest);
    ASSERT_TRUE(m_gate.waitForEntered(1));
    const auto begun = std::chrono::steady_clock::now();
    // The handler is still held in the gate, so the 300 ms grace runs out and the call returns
    // false; it must do so well under 3 s.
    EXPECT_FALSE(m_server->server().stopGracefully(300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
    // Opening the gate lets the stuck handler return now rather than at its 10 s limit when the
    // server is torn down.
    m_gate.open();
}

TEST(HttpEngineTls, ServesHttpsWithTheGivenCertificate)
{
    QTemporaryDir folder;
    const QString certificate = folder.filePath(QStringLiteral("cert.pem"));
    const QString key = folder.filePath(QStringLiteral("key.pem"));
    // On a thread of its own: Qt starts a child with vfork semantics, after which ThreadSanitizer
    // no longer sees the locks the calling thread takes, and would report the server's own
    // hand-overs (under its locks) as races.
    int exitCode = -1;
    QByteArray errors;
    std::thread([&] {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate, QStringLiteral("-days"),
                QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1") });
        // If openssl does not finish within 30 s, exitCode stays -1 and the assertion below fails,
        // showing its standard error.
        if (openssl.waitForFinished(30000))
            exitCode = openssl.exitCode();
        errors = openssl.readAllStandardError();
    }).join();
    ASSERT_EQ(exitCode, 0) << errors.toStdString();

    HttpServer server;
    std::string error;
    // A certificate path that does not exist fails, and the error text names that path.
    EXPECT_FALSE(server.enableTls("/nonexistent/cert.pem", key.toStdString(), &error));
    EXPECT_NE(error.find("/nonexistent/cert.pem"), std::string::npos) << error;
    ASSERT_TRUE(server.enableTls(certificate.toStdString(), key.toStdString(), &error)) << error;
    // Port 0 lets the system choose a free port, which server.port() then reports.
    ASSERT_TRUE(server.listen("127.0.0.1", 0, &error)) << error;
    HttpRouter router;
    router.add("GET", "/quick", [](const HttpRequest &) { return HttpResponse::text(200, "over tls\n"); });
    server.start(std::move(router), 1, 1);

    boost::asio::io_context io;
    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    // The certificate is self-signed, so the client skips verification in order to complete the
    // handshake.
    context.set_verify_mode(boost::asio::ssl::verify_none);
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(io, context);
    stream.lowest_layer().connect(
        { boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.port()) });
    stream.handshake(boost::asio::ssl::stream_base::client);
    const std::string request = "GET /quick HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
    boost::asio::write(stream, boost::asio::buffer(request));
    std::string received;
    boost::system::error_code readError;
    char buffer[4096];
    // Connection: close makes the server end the stream after its answer. The loop reads until
    // that end shows up as an error, appending whatever each read returned.
    while (!readError) {
        const std::size_t size = stream.read_some(boost::asio::buffer(buffer), readError);
        received.append(buffer, size);
    }
    EXPECT_EQ(RawClient::statusOf(received), 200) << received;
    EXPECT_EQ(RawClient::bodyOf(received), "over tls\n");

    // Plain HTTP on the TLS port gets no HTTP answer.
    RawClient plain(server.port());
    plain.send("GET /quick HTTP/1.1\r\nHost: t\r\n\r\n");
    // A plain request on the TLS port is not valid TLS, so no HTTP response comes back within 2 s.
    EXPECT_FALSE(plain.readResponse(2s));
    server.stopNow();
}
