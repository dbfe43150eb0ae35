#include "Routes.h"
#include "ServerLog.h"
#include "ServerOptions.h"
#include "live/FeedSources.h"
#include "live/LiveFeedSource.h"

#include <QDir>
#include <QStringList>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <httplib.h>
#include <pthread.h>
#include <thread>

namespace {

// Idle keep-alive connections hold up a stop for at most this long.
constexpr time_t keepAliveSeconds = 2;

void registerAllRoutes(httplib::Server &server, const ServerOptions &options, LiveFeedSource *live)
{
    registerFeedRoutes(server, options, live);
    registerUpdateRoutes(server, options);
    registerCrashRoutes(server, options);
}

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    if (!parsed.options) {
        std::fputs(parsed.message.toLocal8Bit().constData(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    ServerOptions options = *parsed.options;

    // Stop stopSet are taken by one thread with sigwait, so stopping the server happens in
    // ordinary code rather than in a signal handler. Blocked before any thread starts, so every
    // thread inherits the mask.
    const sigset_t stopSet = stopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSet, nullptr);
    // A client that hangs up mid-answer must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    if (!options.dataDir.isEmpty() && !QDir().mkpath(options.dataDir)) {
        qCCritical(lcServer).noquote() << "cannot create the data folder" << options.dataDir;
        return 1;
    }

    QString liveError;
    const std::unique_ptr<LiveFeedSource> live = makeLiveFeedSource(options, &liveError);
    if (!liveError.isEmpty()) {
        qCCritical(lcServer).noquote() << liveError;
        return 1;
    }

    httplib::Server server;
    // The library's default (SO_REUSEPORT) lets a second server bind a port that is in use and
    // silently take part of its requests; refuse a busy port instead. SO_REUSEADDR still allows an
    // immediate restart on the same port.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    server.set_keep_alive_timeout(keepAliveSeconds);
    server.set_logger([](const httplib::Request &request, const httplib::Response &response) {
        qCInfo(lcServer).noquote() << loggable(request.method) << loggable(request.path) << response.status;
    });

    const std::string host = options.listenAddress.toStdString();
    const int port = options.port == 0 ? server.bind_to_any_port(host)
                                       : (server.bind_to_port(host, options.port) ? options.port : -1);
    if (port <= 0) {
        qCCritical(lcServer).noquote() << "cannot listen on" << options.listenAddress << "port" << options.port;
        return 1;
    }
    options.port = port;
    registerAllRoutes(server, options, live.get());
    if (live)
        live->start();

    std::atomic<bool> finished { false };
    std::thread signalWaiter([&server, &finished, stopSet] {
        int signal = 0;
        sigwait(&stopSet, &signal);
        if (!finished.load()) {
            qCInfo(lcServer) << "stopping on signal" << signal;
            server.stop();
        }
    });

    // The socket is already listening, so a client may connect as soon as it reads this line.
    std::printf("listening on %s\n", options.baseUrl().toLocal8Bit().constData());
    std::fflush(stdout);

    const bool ok = server.listen_after_bind();

    if (live)
        live->stop();
    finished.store(true);
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    return ok ? 0 : 1;
}
