#include "server/http/HttpServer.h"

#include "server/http/AccessLog.h"
#include "server/http/AddressKey.h"
#include "server/http/ConnectionHost.h"
#include "server/http/HttpConnection.h"
#include "server/http/ServerLog.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

class HttpServer::Impl final : public ConnectionHost {
public:
    explicit Impl(HttpLimits limits)
        : m_limits(limits)
    {
    }

    ~Impl() override { stopNow(); }

    const HttpRouter &router() const override { return m_router; }
    const HttpLimits &limits() const override { return m_limits; }
    bool stopping() const override { return m_stopping.load(); }

    bool runBlocking(std::function<void()> job) override
    {
        if (m_queuedJobs.fetch_add(1) >= m_limits.maxQueuedJobs) {
            finishJob();
            noteRefusal();
            return false;
        }
        asio::post(*m_pool, [this, job = std::move(job)] {
            job();
            finishJob();
        });
        return true;
    }

    void logAnswer(std::string_view method, std::string_view path, int status) override
    {
        m_accessLog.record(method, path, status);
    }

    void connectionClosed(const void *connection) override
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_connections.find(connection);
        if (found != m_connections.end()) {
            const auto counted = m_perAddress.find(found->second.address);
            if (counted != m_perAddress.end() && --counted->second == 0)
                m_perAddress.erase(counted);
            m_connections.erase(found);
        }
        m_changed.notify_all();
    }

    bool trustedProxy(const std::string &address) const override
    {
        return std::find(m_trustedProxies.begin(), m_trustedProxies.end(), address) != m_trustedProxies.end();
    }

    void setTrustedProxies(std::vector<std::string> addresses) { m_trustedProxies = std::move(addresses); }

    bool enableTls(const std::string &certificateFile, const std::string &privateKeyFile, std::string *error)
    {
        auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
        context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
            | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1
            | asio::ssl::context::no_compression);
        // TLS 1.2 with forward secrecy and AEAD only (TLS 1.3 has nothing weaker to offer).
        SSL_CTX_set_cipher_list(context->native_handle(),
            "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
            "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305");
        // An encrypted key would make OpenSSL ask on the terminal, and a server started by systemd
        // or at a reload would wait there for ever: such a key is refused instead.
        context->set_password_callback([](std::size_t, asio::ssl::context::password_purpose) { return std::string(); });
        boost::system::error_code failure;
        context->use_certificate_chain_file(certificateFile, failure);
        if (failure) {
            *error = "cannot use the certificate " + certificateFile + ": " + failure.message();
            return false;
        }
        context->use_private_key_file(privateKeyFile, asio::ssl::context::pem, failure);
        if (failure) {
            *error = "cannot use the private key " + privateKeyFile + ": " + failure.message();
            return false;
        }
        std::lock_guard lock(m_tlsMutex);
        // Connections made with an earlier context keep it: OpenSSL counts its users.
        m_tls = std::move(context);
        return true;
    }

    bool listen(const std::string &address, int port, std::string *error)
    {
        boost::system::error_code failure;
        const asio::ip::address ip = asio::ip::make_address(address, failure);
        if (failure) {
            *error = "not an IP address: " + address;
            return false;
        }
        const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
        // SO_REUSEADDR only: a second server must not share a port that is in use.
        m_acceptor.open(endpoint.protocol(), failure);
        if (!failure)
            m_acceptor.set_option(asio::socket_base::reuse_address(true), failure);
        if (!failure)
            m_acceptor.bind(endpoint, failure);
        if (!failure)
            m_acceptor.listen(asio::socket_base::max_listen_connections, failure);
        if (failure) {
            *error = failure.message();
            boost::system::error_code ignored;
            m_acceptor.close(ignored);
            return false;
        }
        m_port = m_acceptor.local_endpoint(failure).port();
        return true;
    }

    void start(HttpRouter router, int ioThreads, int workerThreads)
    {
        m_router = std::move(router);
        m_pool = std::make_unique<asio::thread_pool>(std::max(workerThreads, 1));
        m_ioContexts.push_back(&m_io);
        for (int i = 1; i < std::max(ioThreads, 1); ++i) {
            m_moreIo.push_back(std::make_unique<asio::io_context>(1));
            m_ioContexts.push_back(m_moreIo.back().get());
        }
        for (asio::io_context *io : m_ioContexts)
            m_work.emplace_back(io->get_executor());
        accept();
        for (asio::io_context *io : m_ioContexts)
            m_ioThreads.emplace_back([this, io] { runIo(*io); });
    }

    bool stopGracefully(std::chrono::milliseconds grace)
    {
        m_stopping.store(true);
        asio::post(m_acceptor.get_executor(), [this] {
            boost::system::error_code ignored;
            m_acceptor.close(ignored);
            m_acceptRetry.cancel();
        });
        std::vector<std::shared_ptr<ServedConnection>> open;
        {
            std::lock_guard lock(m_mutex);
            for (const auto &[key, connection] : m_connections) {
                if (auto alive = connection.connection.lock())
                    open.push_back(std::move(alive));
            }
        }
        for (const auto &connection : open)
            connection->stopWhenIdle();
        open.clear();
        bool finished = false;
        {
            std::unique_lock lock(m_mutex);
            finished
                = m_changed.wait_for(lock, grace, [this] { return m_connections.empty() && m_queuedJobs.load() == 0; });
        }
        stopIo();
        m_accessLog.flush();
        // Work still running after the grace is not waited for here; the destructor joins it.
        if (finished)
            stopNow();
        return finished;
    }

    void stopNow()
    {
        stopIo();
        if (m_pool) {
            m_pool->stop();
            m_pool->join();
        }
        m_accessLog.flush();
    }

    std::size_t openConnections() const
    {
        std::lock_guard lock(m_mutex);
        return m_connections.size();
    }

    int port() const { return m_port; }
    bool tlsEnabled() const
    {
        std::lock_guard lock(m_tlsMutex);
        return m_tls != nullptr;
    }

private:
    void stopIo()
    {
        m_stopping.store(true);
        m_work.clear();
        for (asio::io_context *io : m_ioContexts)
            io->stop();
        for (std::thread &thread : m_ioThreads) {
            if (thread.joinable())
                thread.join();
        }
        m_ioThreads.clear();
        if (m_pool)
            m_pool->stop();
    }

    // One line a second at most: under overload a line per refusal would cost more than the work.
    void noteRefusal()
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        auto last = m_refusalLogged.load();
        const auto second = std::chrono::steady_clock::duration(std::chrono::seconds(1)).count();
        ++m_refusedSinceLog;
        if (now - last < second || !m_refusalLogged.compare_exchange_strong(last, now))
            return;
        qCWarning(lcServer) << "worker pool full; requests answered with 503:" << m_refusedSinceLog.exchange(0);
    }

    void finishJob()
    {
        m_queuedJobs.fetch_sub(1);
        std::lock_guard lock(m_mutex);
        m_changed.notify_all();
    }

    void runIo(asio::io_context &io)
    {
        // A handler that throws must not take the I/O thread (and every connection on it) along.
        for (;;) {
            try {
                io.run();
                return;
            } catch (const std::exception &error) {
                qCCritical(lcServer).noquote() << "I/O handler failed:" << QString::fromLocal8Bit(error.what());
            }
        }
    }

    // Each I/O thread runs a context of its own, like a worker process of its own: a connection
    // stays on the thread it was given, and no lock is shared between the threads' event loops.
    // New connections go to them in turn.
    asio::io_context &nextIo() { return *m_ioContexts[m_nextIo++ % m_ioContexts.size()]; }

    void accept()
    {
        m_acceptor.async_accept(nextIo(), [this](boost::system::error_code error, tcp::socket socket) {
            if (m_stopping.load() || error == asio::error::operation_aborted)
                return;
            if (error) {
                // Out of descriptors, most likely: wait a little instead of spinning on the error.
                qCWarning(lcServer).noquote()
                    << "cannot accept a connection:" << QString::fromStdString(error.message());
                m_acceptRetry.expires_after(std::chrono::milliseconds(100));
                m_acceptRetry.async_wait([this](boost::system::error_code waited) {
                    if (!waited && !m_stopping.load())
                        accept();
                });
                return;
            }
            serve(std::move(socket));
            acceptWaiting();
            accept();
        });
    }

    // The connections already waiting in the listen queue, taken at once rather than one per turn
    // of the event loop: thousands of clients connecting together would otherwise overflow the
    // queue, and each one dropped there waits seconds for its handshake to be retried.
    void acceptWaiting()
    {
        constexpr int batch = 256;
        boost::system::error_code error;
        m_acceptor.non_blocking(true, error);
        for (int i = 0; i < batch && !error && !m_stopping.load(); ++i) {
            tcp::socket socket = m_acceptor.accept(nextIo(), error);
            if (!error)
                serve(std::move(socket));
        }
    }

    void serve(tcp::socket socket)
    {
        boost::system::error_code failure;
        const tcp::endpoint remote = socket.remote_endpoint(failure);
        if (failure)
            return;
        socket.set_option(tcp::no_delay(true), failure);
        const std::string address = remote.address().to_string();
        // Counted per /64 for IPv6, like every other limit per address.
        const std::string key = AddressKey::of(address);
        if (!admit(address, key))
            return;
        std::shared_ptr<asio::ssl::context> tls;
        {
            std::lock_guard lock(m_tlsMutex);
            tls = m_tls;
        }
        if (tls) {
            using TlsStream = asio::ssl::stream<beast::tcp_stream>;
            adopt(std::make_shared<HttpConnection<TlsStream>>(TlsStream(std::move(socket), *tls), *this, address), key);
        } else {
            adopt(std::make_shared<HttpConnection<beast::tcp_stream>>(
                      beast::tcp_stream(std::move(socket)), *this, address),
                key);
        }
    }

    // Whether a connection from the address may be taken: within the server's limit and the
    // address's own. The socket of one refused is closed unread.
    bool admit(const std::string &address, const std::string &key)
    {
        std::lock_guard lock(m_mutex);
        if (m_connections.size() >= m_limits.maxConnections) {
            if (!m_refusedLogged)
                qCWarning(lcServer) << "connection limit reached; new connections are closed at once";
            m_refusedLogged = true;
            return false;
        }
        m_refusedLogged = false;
        const auto counted = m_perAddress.find(key);
        if (counted != m_perAddress.end() && counted->second >= m_limits.maxConnectionsPerAddress
            && !trustedProxy(address)) {
            const auto now = std::chrono::steady_clock::now();
            if (now - m_perAddressLogged > std::chrono::seconds(10)) {
                m_perAddressLogged = now;
                qCWarning(lcServer).noquote()
                    << "connections from" << QString::fromStdString(key) << "over the limit of"
                    << m_limits.maxConnectionsPerAddress << "at once; closed at once";
            }
            return false;
        }
        return true;
    }

    template <class Connection> void adopt(std::shared_ptr<Connection> connection, const std::string &address)
    {
        {
            std::lock_guard lock(m_mutex);
            m_connections.emplace(connection.get(), Registered { connection, address });
            ++m_perAddress[address];
        }
        connection->start();
    }

    // First, so it outlives every thread that writes to it.
    AccessLog m_accessLog;
    // Declared before the I/O context: connections still queued there are destroyed with it and
    // report to the registry as they go.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    struct Registered {
        std::weak_ptr<ServedConnection> connection;
        std::string address;
    };
    std::unordered_map<const void *, Registered> m_connections;
    std::unordered_map<std::string, std::size_t> m_perAddress;
    std::chrono::steady_clock::time_point m_perAddressLogged;
    std::vector<std::string> m_trustedProxies;
    bool m_refusedLogged = false;
    const HttpLimits m_limits;
    HttpRouter m_router;
    std::atomic<bool> m_stopping { false };
    std::atomic<std::size_t> m_queuedJobs { 0 };
    std::atomic<std::chrono::steady_clock::rep> m_refusalLogged { 0 };
    std::atomic<std::size_t> m_refusedSinceLog { 0 };
    mutable std::mutex m_tlsMutex;
    std::shared_ptr<asio::ssl::context> m_tls;
    int m_port = 0;

    // One event loop per I/O thread; the first also accepts. The others outlive it: an accept in
    // hand when it closes holds a socket made for one of them.
    std::vector<std::unique_ptr<asio::io_context>> m_moreIo;
    asio::io_context m_io { 1 };
    std::vector<asio::io_context *> m_ioContexts;
    std::size_t m_nextIo = 0;
    tcp::acceptor m_acceptor { m_io };
    asio::steady_timer m_acceptRetry { m_io };
    // Keeps the I/O threads running while the only work in hand is on the pool.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
    std::vector<std::thread> m_ioThreads;
    std::unique_ptr<asio::thread_pool> m_pool;
};

HttpServer::HttpServer(HttpLimits limits)
    : m_impl(std::make_unique<Impl>(limits))
{
}

HttpServer::~HttpServer() = default;

bool HttpServer::enableTls(const std::string &certificateFile, const std::string &privateKeyFile, std::string *error)
{
    return m_impl->enableTls(certificateFile, privateKeyFile, error);
}

void HttpServer::setTrustedProxies(std::vector<std::string> addresses)
{
    m_impl->setTrustedProxies(std::move(addresses));
}

bool HttpServer::tlsEnabled() const
{
    return m_impl->tlsEnabled();
}

bool HttpServer::listen(const std::string &address, int port, std::string *error)
{
    return m_impl->listen(address, port, error);
}

int HttpServer::port() const
{
    return m_impl->port();
}

void HttpServer::start(HttpRouter router, int ioThreads, int workerThreads)
{
    m_impl->start(std::move(router), ioThreads, workerThreads);
}

bool HttpServer::stopGracefully(std::chrono::milliseconds grace)
{
    return m_impl->stopGracefully(grace);
}

void HttpServer::stopNow()
{
    m_impl->stopNow();
}

std::size_t HttpServer::openConnections() const
{
    return m_impl->openConnections();
}
