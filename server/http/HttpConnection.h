#pragma once

#include "server/http/ConnectionHost.h"
#include "server/http/HttpLimits.h"
#include "server/http/HttpRouter.h"
#include "server/http/HttpWire.h"
#include "server/http/ServedConnection.h"
#include "server/http/ServerLog.h"

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// One client connection, plain or TLS, on a Beast tcp_stream. Every step is asynchronous and runs
// on the event loop of the I/O thread the connection was given, so a connection waiting for its
// next request holds no thread, only its socket and a timer. Each phase has its own deadline; when
// it passes, the socket is closed. The stream's own deadline (expires_after) bounds every phase
// that reads or writes: the TLS handshake, the whole header across however many reads it takes,
// each piece of the body, the answer and the lingering drain. Waiting for the next request has a
// timer of its own: a plain connection only waits for the socket to become readable, with no read
// (and no buffer) in hand, and the stream's deadline bounds reads and writes only.
template <class Stream>
class HttpConnection : public ServedConnection, public std::enable_shared_from_this<HttpConnection<Stream>> {
public:
    HttpConnection(Stream stream, ConnectionHost &host, std::string remoteAddress)
        : m_stream(std::move(stream))
        , m_idleTimer(m_stream.get_executor())
        , m_host(host)
        , m_remoteAddress(std::move(remoteAddress))
    {
    }

    ~HttpConnection() override { m_host.connectionClosed(this); }

    // Begins serving, on the connection's event loop like every later step.
    void start()
    {
        boost::asio::dispatch(m_stream.get_executor(), [self = this->shared_from_this()] { self->begin(); });
    }

    void stopWhenIdle() override
    {
        boost::asio::post(m_stream.get_executor(), [self = this->shared_from_this()] {
            if (self->m_phase == Phase::Handshake || self->m_phase == Phase::Idle || self->m_phase == Phase::Header)
                self->close();
        });
    }

private:
    void begin()
    {
        if constexpr (isTls) {
            m_phase = Phase::Handshake;
            tcp().expires_after(m_host.limits().headerDeadline);
            m_stream.async_handshake(
                boost::asio::ssl::stream_base::server, [self = this->shared_from_this()](const ErrorCode &error) {
                    if (error)
                        return self->close();
                    self->waitForRequest();
                });
        } else {
            waitForRequest();
        }
    }

    using ErrorCode = boost::system::error_code;
    using Socket = boost::asio::ip::tcp::socket;
    static constexpr bool isTls = !std::is_same_v<Stream, boost::beast::tcp_stream>;
    // What a refused, unread body may still be read for, so its sender hears the refusal.
    static constexpr std::size_t drainAllowance = 64 * 1024;

    static std::string_view view(boost::beast::string_view text) { return { text.data(), text.size() }; }

    enum class Phase { Handshake, Idle, Header, Body, Working, Writing, Draining, Closed };

    boost::beast::tcp_stream &tcp() { return boost::beast::get_lowest_layer(m_stream); }

    // Closes the connection unless the next request begins in time.
    void armIdleDeadline(std::chrono::milliseconds after)
    {
        m_idleTimer.expires_after(after);
        m_idleTimer.async_wait([weak = this->weak_from_this()](const ErrorCode &error) {
            const auto self = weak.lock();
            if (error || !self || self->m_phase != Phase::Idle
                || self->m_idleTimer.expiry() > std::chrono::steady_clock::now())
                return;
            self->close();
        });
    }

    // A read that ended at the stream's deadline: the sender was too slow.
    void closeTooSlow()
    {
        qCDebug(lcServer).noquote() << "request from" << QString::fromStdString(m_remoteAddress)
                                    << "too slow; connection closed";
        close();
    }

    void waitForRequest()
    {
        m_phase = Phase::Idle;
        if (m_host.stopping())
            return close();
        if (m_buffer.size() > 0)
            return readHeader();
        m_buffer.shrink_to_fit();
        tcp().expires_never();
        armIdleDeadline(m_requests == 0 ? m_host.limits().firstRequestDeadline : m_host.limits().idleTimeout);
        if constexpr (isTls) {
            // The TLS layer keeps its own buffer anyway; a plain socket is only waited on.
            m_stream.async_read_some(
                m_buffer.prepare(1024), [self = this->shared_from_this()](const ErrorCode &error, std::size_t size) {
                    self->m_buffer.commit(size);
                    if (error)
                        return self->close();
                    self->readHeader();
                });
        } else {
            m_stream.socket().async_wait(Socket::wait_read, [self = this->shared_from_this()](const ErrorCode &error) {
                if (error)
                    return self->close();
                self->readHeader();
            });
        }
    }

    void readHeader()
    {
        if (m_phase == Phase::Closed)
            return;
        m_phase = Phase::Header;
        m_idleTimer.cancel();
        tcp().expires_after(m_host.limits().headerDeadline);
        m_method = "-";
        m_path = "-";
        m_header.emplace();
        m_header->header_limit(std::uint32_t(m_host.limits().maxHeaderBytes));
        // Each route sets its own bound once it is known. (No bound at all, boost::none, is
        // compared as smaller than any length by this Beast.)
        m_header->body_limit(std::numeric_limits<std::uint64_t>::max());
        awaitHeaderEnd();
    }

    // Reads until the whole header is in the buffer, so its raw lines can be looked at before the
    // parser folds them: the parser joins a folded line to the one before, and a proxy in front
    // that does not would read another length, or another field, than this server.
    void awaitHeaderEnd()
    {
        const std::string_view bytes(static_cast<const char *>(m_buffer.data().data()), m_buffer.size());
        std::size_t start = 0;
        while (bytes.compare(start, 2, "\r\n") == 0)
            start += 2;
        const std::size_t end = bytes.find("\r\n\r\n", start);
        if (end == std::string_view::npos && bytes.size() <= m_host.limits().maxHeaderBytes + start) {
            return m_stream.async_read_some(
                m_buffer.prepare(4096), [self = this->shared_from_this()](const ErrorCode &error, std::size_t size) {
                    self->m_buffer.commit(size);
                    if (self->m_phase == Phase::Closed)
                        return;
                    if (error == boost::beast::error::timeout)
                        return self->closeTooSlow();
                    if (error)
                        return self->close();
                    self->awaitHeaderEnd();
                });
        }
        if (end != std::string_view::npos) {
            const std::string_view head = bytes.substr(start, end + 2 - start);
            for (std::size_t line = head.find('\n'); line != std::string_view::npos; line = head.find('\n', line + 1)) {
                if (line + 1 < head.size() && (head[line + 1] == ' ' || head[line + 1] == '\t'))
                    return refuseShape(400, "folded header lines are not accepted\n");
            }
        }
        // The header (or more than the limit of it) is in hand: the parser takes it from the
        // buffer without reading.
        boost::beast::http::async_read_header(m_stream, m_buffer, *m_header,
            [self = this->shared_from_this()](const ErrorCode &error, std::size_t) { self->onHeader(error); });
    }

    // A request whose framing another server on the way could read differently (so its body
    // could be taken for the next request): refused and the connection closed, never guessed at.
    void refuseShape(int status, const char *text)
    {
        qCDebug(lcServer).noquote() << "request from" << QString::fromStdString(m_remoteAddress)
                                    << "refused:" << QString::fromLatin1(text).trimmed();
        refuse(status, text, true);
    }

    // Why the request's framing or host is refused, or nullopt. Only "chunked" alone is a
    // transfer coding this server takes: anything else it either cannot decode (501) or would
    // read differently from a proxy that takes the codings in another order (400).
    template <class Fields>
    static std::optional<std::pair<int, const char *>> shapeRefusal(const Fields &fields, unsigned version)
    {
        namespace http = boost::beast::http;
        std::size_t codings = 0;
        std::size_t hosts = 0;
        bool onlyChunked = true;
        bool unknownCoding = false;
        for (const auto &field : fields) {
            if (field.name() == http::field::host)
                ++hosts;
            if (field.name() != http::field::transfer_encoding)
                continue;
            for (const auto &coding : http::token_list(field.value())) {
                ++codings;
                if (!boost::beast::iequals(coding, "chunked"))
                    onlyChunked = false;
                static constexpr const char *known[]
                    = { "chunked", "gzip", "x-gzip", "deflate", "compress", "x-compress", "identity" };
                bool isKnown = false;
                for (const char *name : known)
                    isKnown = isKnown || boost::beast::iequals(coding, boost::beast::string_view(name));
                unknownCoding = unknownCoding || !isKnown;
            }
            if (field.value().empty())
                unknownCoding = true;
        }
        const bool transferCoded = fields.find(http::field::transfer_encoding) != fields.end();
        if (transferCoded && unknownCoding)
            return std::pair(501, "transfer coding not implemented\n");
        if (transferCoded && (codings != 1 || !onlyChunked))
            return std::pair(400, "only chunked is accepted as a transfer coding\n");
        if (hosts > 1)
            return std::pair(400, "more than one Host header\n");
        if (hosts == 0 && version >= 11)
            return std::pair(400, "HTTP/1.1 requires a Host header\n");
        return std::nullopt;
    }

    void onHeader(const ErrorCode &error)
    {
        namespace http = boost::beast::http;
        if (m_phase == Phase::Closed)
            return;
        if (error == boost::beast::error::timeout)
            return closeTooSlow();
        if (error == http::error::header_limit)
            return refuse(431, "request header too large\n", false);
        if (error && error.category() == make_error_code(http::error::end_of_stream).category()
            && error != http::error::end_of_stream && error != http::error::partial_message) {
            qCDebug(lcServer).noquote() << "malformed request:" << QString::fromStdString(error.message());
            return refuse(400, "malformed request\n", false);
        }
        if (error)
            return close();

        const auto &request = m_header->get();
        m_method.assign(view(request.method_string()));
        const std::string_view target = view(request.target());
        m_path.assign(target.substr(0, target.find('?')));
        m_minorVersion = request.version() % 10;
        m_keepAlive = request.keep_alive();
        const bool hasBody = m_header->chunked() || m_header->content_length().value_or(0) > 0;

        if (std::size_t(std::distance(request.begin(), request.end())) > m_host.limits().maxHeaderCount)
            return refuse(431, "too many header fields\n", hasBody);
        if (const auto refusal = shapeRefusal(request, request.version()))
            return refuseShape(refusal->first, refusal->second);
        // Taken now: a chunked body's trailer fields join the message's fields as it is read, and
        // a trailer must never stand for a header (the client's address behind a proxy, say).
        m_headers.clear();
        for (const auto &field : request)
            m_headers.emplace_back(view(field.name_string()), view(field.value()));
        bool pathKnown = false;
        m_route = m_host.router().find(m_method, m_path, &pathKnown);
        m_drainBudget = (m_route ? 2 * m_route->maxBodyBytes : 0) + drainAllowance;
        if (!m_route && pathKnown) {
            HttpResponse response = HttpResponse::text(405, "method not allowed\n");
            response.headers.emplace_back("Allow", m_host.router().allowed(m_path));
            return refuse(std::move(response), hasBody);
        }
        if (!m_route)
            return refuse(404, "not found\n", hasBody);
        const std::string_view encoding = view(request[http::field::content_encoding]);
        if (!encoding.empty() && !boost::beast::iequals(request[http::field::content_encoding], "identity"))
            return refuse(415, "compressed request bodies are not accepted\n", hasBody);
        if (m_header->content_length().value_or(0) > m_route->maxBodyBytes)
            return refuse(413, "request body too large\n", hasBody);
        if (hasBody && boost::beast::iequals(request[http::field::expect], "100-continue")) {
            static const std::string_view goAhead = "HTTP/1.1 100 Continue\r\n\r\n";
            m_phase = Phase::Writing;
            tcp().expires_after(m_host.limits().writeDeadline);
            return boost::asio::async_write(m_stream, boost::asio::buffer(goAhead.data(), goAhead.size()),
                [self = this->shared_from_this()](const ErrorCode &error, std::size_t) {
                    if (error)
                        return self->close();
                    self->readBody();
                });
        }
        readBody();
    }

    void readBody()
    {
        m_phase = Phase::Body;
        m_body.emplace(std::move(*m_header));
        m_header.reset();
        m_body->body_limit(m_route->maxBodyBytes);
        if (m_body->is_done())
            return dispatch();
        m_bodyStarted = std::chrono::steady_clock::now();
        m_bodyReceived = 0;
        readBodySome();
    }

    // The body in pieces, each moving the deadline by what it brought: a sender keeps its
    // connection only while it averages the minimum rate.
    void readBodySome()
    {
        namespace http = boost::beast::http;
        const HttpLimits &limits = m_host.limits();
        const auto earned = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(
            double(m_bodyReceived) / double(std::max<std::size_t>(limits.minBodyBytesPerSecond, 1))));
        const auto deadline = m_bodyStarted + limits.headerDeadline + earned;
        tcp().expires_after(
            std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                std::chrono::milliseconds(1)));
        boost::beast::http::async_read_some(
            m_stream, m_buffer, *m_body, [self = this->shared_from_this()](const ErrorCode &error, std::size_t size) {
                if (self->m_phase == Phase::Closed)
                    return;
                if (error == boost::beast::http::error::body_limit)
                    return self->refuse(413, "request body too large\n", true);
                if (error == boost::beast::error::timeout)
                    return self->closeTooSlow();
                // A chunk line the parser cannot read (a size past 64 bits, a bare line feed) is
                // answered, so the sender learns its request was not taken.
                if (error && error.category() == make_error_code(http::error::end_of_stream).category()
                    && error != http::error::end_of_stream && error != http::error::partial_message) {
                    qCDebug(lcServer).noquote() << "malformed body:" << QString::fromStdString(error.message());
                    return self->refuse(400, "malformed request body\n", true);
                }
                if (error)
                    return self->close();
                self->m_bodyReceived += size;
                if (self->m_body->is_done())
                    return self->dispatch();
                self->readBodySome();
            });
    }

    void dispatch()
    {
        m_phase = Phase::Working;
        // The route takes what it takes; the answer gets its own deadline.
        tcp().expires_never();
        auto request = std::make_shared<HttpRequest>();
        auto message = m_body->release();
        m_body.reset();
        request->method = m_method;
        request->path = m_path;
        const std::string_view target = view(message.target());
        if (const std::size_t mark = target.find('?'); mark != std::string_view::npos)
            request->query.assign(target.substr(mark + 1));
        request->headers = std::move(m_headers);
        m_headers.clear();
        request->body = std::move(message.body());
        request->remoteAddress = clientAddress(*request);
        ++m_requests;

        const HttpRouter::Route *route = m_route;
        if (route->work == HttpRouter::Work::Quick)
            return respond(run(*route, *request));
        if (std::optional<HttpResponse> answered = runAtOnce(*route, *request))
            return respond(std::move(*answered));
        const auto queuedAt = std::chrono::steady_clock::now();
        const bool queued = m_host.runBlocking([self = this->shared_from_this(), request, route, queuedAt] {
            const bool stale = std::chrono::steady_clock::now() - queuedAt > self->m_host.limits().maxQueueWait;
            HttpResponse response = stale ? busy() : run(*route, *request);
            boost::asio::post(self->m_stream.get_executor(),
                [self, response = std::move(response)]() mutable { self->respond(std::move(response)); });
        });
        if (!queued)
            respond(busy());
    }

    // The peer, or for a trusted proxy the client it names: X-Real-IP, else the last hop of
    // X-Forwarded-For (the one the proxy itself added; earlier ones are the client's word).
    std::string clientAddress(const HttpRequest &request) const
    {
        if (!m_host.trustedProxy(m_remoteAddress))
            return m_remoteAddress;
        std::string named = request.header("X-Real-IP");
        if (named.empty()) {
            const std::string forwarded = request.header("X-Forwarded-For");
            named = forwarded.substr(
                forwarded.find_last_of(',') == std::string::npos ? 0 : forwarded.find_last_of(',') + 1);
        }
        const auto first = named.find_first_not_of(" \t");
        const auto last = named.find_last_not_of(" \t");
        named = first == std::string::npos ? std::string() : named.substr(first, last - first + 1);
        ErrorCode invalid;
        const auto address = boost::asio::ip::make_address(named, invalid);
        return invalid ? m_remoteAddress : address.to_string();
    }

    static HttpResponse busy()
    {
        HttpResponse response = HttpResponse::text(503, "the server is busy, try again shortly\n");
        response.headers.emplace_back("Retry-After", "5");
        return response;
    }

    static HttpResponse run(const HttpRouter::Route &route, const HttpRequest &request)
    {
        try {
            return route.handler(request);
        } catch (const std::exception &error) {
            qCCritical(lcServer).noquote()
                << "route" << QString::fromStdString(route.path) << "failed:" << QString::fromLocal8Bit(error.what());
        } catch (...) {
            qCCritical(lcServer).noquote() << "route" << QString::fromStdString(route.path) << "failed";
        }
        return HttpResponse::text(500, "internal error\n");
    }

    // A failure here is not an answer: the pool runs the route in full and answers for it.
    static std::optional<HttpResponse> runAtOnce(const HttpRouter::Route &route, const HttpRequest &request)
    {
        if (!route.atOnce)
            return std::nullopt;
        try {
            return route.atOnce(request);
        } catch (const std::exception &error) {
            qCWarning(lcServer).noquote() << "route" << QString::fromStdString(route.path)
                                          << "could not answer at once:" << QString::fromLocal8Bit(error.what());
        }
        return std::nullopt;
    }

    // Answers without running a route. A body left unread closes the connection after the answer.
    void refuse(int status, const char *text, bool bodyUnread) { refuse(HttpResponse::text(status, text), bodyUnread); }

    void refuse(HttpResponse response, bool bodyUnread)
    {
        m_header.reset();
        m_body.reset();
        m_buffer.consume(m_buffer.size());
        if (bodyUnread || response.status == 400 || response.status == 431)
            m_keepAlive = false;
        m_lingerAfterWrite = bodyUnread;
        respond(std::move(response));
    }

    void respond(HttpResponse response)
    {
        if (m_phase == Phase::Closed)
            return;
        m_phase = Phase::Writing;
        m_closeAfterWrite = !m_keepAlive || response.closeConnection || m_host.stopping();
        m_head = HttpWire::responseHead(response, m_minorVersion, !m_closeAfterWrite);
        m_response = std::move(response);
        m_host.logAnswer(m_method, m_path, m_response.status);
        tcp().expires_after(m_host.limits().writeDeadline);
        std::array<boost::asio::const_buffer, 2> buffers { boost::asio::buffer(m_head), boost::asio::const_buffer() };
        if (m_response.body && m_method != "HEAD")
            buffers[1] = boost::asio::buffer(*m_response.body);
        boost::asio::async_write(
            m_stream, buffers, [self = this->shared_from_this()](const ErrorCode &error, std::size_t) {
                self->m_response = {};
                self->m_head.clear();
                if (error)
                    return self->close();
                if (self->m_lingerAfterWrite)
                    return self->linger();
                if (self->m_closeAfterWrite)
                    return self->close();
                self->waitForRequest();
            });
    }

    // Closes the sending side and drops what the client still sends, for a short time and up to a
    // bound: closing at once with unread data would reset the connection before the client reads
    // the refusal.
    void linger()
    {
        m_phase = Phase::Draining;
        ErrorCode ignored;
        if constexpr (!isTls)
            m_stream.socket().shutdown(Socket::shutdown_send, ignored);
        tcp().expires_after(m_host.limits().lingerTime);
        m_drainSpace = std::make_unique<std::array<char, 16 * 1024>>();
        m_drained = 0;
        drainSome();
    }

    void drainSome()
    {
        m_stream.async_read_some(boost::asio::buffer(*m_drainSpace),
            [self = this->shared_from_this()](const ErrorCode &error, std::size_t size) {
                self->m_drained += size;
                if (error || self->m_drained > self->m_drainBudget)
                    return self->close();
                self->drainSome();
            });
    }

    void close()
    {
        if (m_phase == Phase::Closed)
            return;
        m_phase = Phase::Closed;
        m_idleTimer.cancel();
        Socket &socket = tcp().socket();
        ErrorCode ignored;
        socket.shutdown(Socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    Stream m_stream;
    boost::asio::steady_timer m_idleTimer;
    ConnectionHost &m_host;
    const std::string m_remoteAddress;
    Phase m_phase = Phase::Idle;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> m_header;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_body;
    const HttpRouter::Route *m_route = nullptr;
    std::string m_method;
    std::string m_path;
    std::vector<std::pair<std::string, std::string>> m_headers;
    unsigned m_minorVersion = 1;
    bool m_keepAlive = true;
    bool m_closeAfterWrite = false;
    bool m_lingerAfterWrite = false;
    std::string m_head;
    HttpResponse m_response;
    std::unique_ptr<std::array<char, 16 * 1024>> m_drainSpace;
    std::size_t m_drained = 0;
    std::size_t m_drainBudget = drainAllowance;
    std::chrono::steady_clock::time_point m_bodyStarted;
    std::size_t m_bodyReceived = 0;
    std::size_t m_requests = 0;
};
