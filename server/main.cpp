#include "server/ServerOptions.h"
#include "server/feeds/FeedRoutes.h"
#include "server/feeds/FeedSources.h"
#include "server/friends/FriendsMethods.h"
#include "server/friends/FriendsRoutes.h"
#include "server/friends/PostgresFriendsStore.h"
#include "server/friends/SqliteFriendsStore.h"
#include "server/history/HistoryPoller.h"
#include "server/history/HistoryRoutes.h"
#include "server/history/PostgresHistoryStore.h"
#include "server/history/SqliteHistoryStore.h"
#include "server/http/HttpRouter.h"
#include "server/http/HttpServer.h"
#include "server/http/ServerLog.h"
#include "server/live/LiveFeedSource.h"
#include "server/operator/CrashIntake.h"
#include "server/operator/OperatorRoutes.h"
#include "server/operator/PostgresOperatorStore.h"
#include "server/operator/SqliteOperatorStore.h"
#include "server/store/ServiceDatabase.h"
#include "server/store/StoreError.h"

#include <QDir>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <thread>

namespace {

bool storeLasts(const ServerOptions &options)
{
    return !options.database.isEmpty() || !options.dataDir.isEmpty();
}

// How long requests in hand may take to finish once a stop signal came.
constexpr std::chrono::seconds stopGrace { 5 };

// Answers the friends methods, which the caller keeps to write what they hold back at a stop.
std::shared_ptr<FriendsMethods> registerAllRoutes(HttpRouter &router, const ServerOptions &options,
    const LiveFeedSource *live, std::shared_ptr<FriendsStore> store, std::shared_ptr<OperatorStore> records,
    const FriendsMethods::Settings &friends)
{
    registerFeedRoutes(router, options.feeds(), live);
    registerUpdateRoutes(router, options, records);
    // Crash reports are kept only where they outlive this run.
    registerCrashRoutes(router, storeLasts(options) ? records : nullptr);
    auto methods = std::make_shared<FriendsMethods>(std::move(store), friends);
    registerFriendsRoutes(router, methods);
    return methods;
}

// The server's records, the friends store's and the operator's in one database: the PostgreSQL
// database of --database, else DATA/friends.sqlite, else held in memory for this run.
QString sqlitePath(const ServerOptions &options)
{
    return options.dataDir.isEmpty() ? QStringLiteral(":memory:")
                                     : QDir(options.dataDir).filePath(ServiceDatabase::fileName());
}

std::shared_ptr<FriendsStore> openStore(const ServerOptions &options)
{
    try {
        if (!options.database.isEmpty())
            return std::make_shared<PostgresFriendsStore>(options.database);
        return std::make_shared<SqliteFriendsStore>(sqlitePath(options));
    } catch (const StoreError &error) {
        qCCritical(lcServer).noquote() << "cannot open the server's records:" << QString::fromLocal8Bit(error.what());
        return nullptr;
    }
}

// Crash reports of the data folder's older form are taken in.
std::shared_ptr<OperatorStore> openOperatorStore(const ServerOptions &options)
{
    try {
        std::shared_ptr<OperatorStore> store;
        if (!options.database.isEmpty())
            store = std::make_shared<PostgresOperatorStore>(options.database);
        else
            store = std::make_shared<SqliteOperatorStore>(sqlitePath(options));
        CrashIntake::importReportFolder(CrashIntake::reportsDirectory(options), *store);
        return store;
    } catch (const StoreError &error) {
        qCCritical(lcServer).noquote() << "cannot open the server's records:" << QString::fromLocal8Bit(error.what());
        return nullptr;
    }
}

// The realm history beside the other records: the same PostgreSQL database, else its own file in
// the data folder, else memory for this run.
std::shared_ptr<HistoryStore> openHistoryStore(const ServerOptions &options)
{
    try {
        if (!options.database.isEmpty())
            return std::make_shared<PostgresHistoryStore>(options.database);
        return std::make_shared<SqliteHistoryStore>(options.dataDir.isEmpty()
                ? QStringLiteral(":memory:")
                : QDir(options.dataDir).filePath(SqliteHistoryStore::fileName()));
    } catch (const StoreError &error) {
        qCCritical(lcServer).noquote() << "cannot open the realm history:" << QString::fromLocal8Bit(error.what());
        return nullptr;
    }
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

// Every open connection is a descriptor; the usual soft limit of 1024 would refuse clients long
// before memory or CPU runs short.
void raiseDescriptorLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // SQLite's allocation statistics go through one lock for the whole process, taken by every
    // reading thread on every statement; nothing here reads them.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    if (!parsed.options) {
        std::fputs(parsed.message.toLocal8Bit().constData(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    ServerOptions options = *parsed.options;
    if (options.listCrashes) {
        const std::shared_ptr<OperatorStore> store = openOperatorStore(options);
        if (!store)
            return 1;
        try {
            for (const QString &line : CrashIntake::listReports(*store))
                std::printf("%s\n", line.toLocal8Bit().constData());
        } catch (const StoreError &error) {
            qCCritical(lcServer).noquote() << "cannot read the crash reports:" << QString::fromLocal8Bit(error.what());
            return 1;
        }
        return 0;
    }

    // Stop signals are taken with sigwait, so stopping happens in ordinary code rather than in a
    // signal handler. Blocked before any thread starts, so every thread inherits the mask.
    const sigset_t stopSet = stopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSet, nullptr);
    // A client that hangs up mid-answer must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();

    // Stop signals are taken on a thread of their own from here on: during start-up (a database
    // that does not answer, say) one ends the process at once, since nothing is served yet; once
    // serving, the first lets requests in hand finish and a second ends the process at once.
    const auto stopRequested = std::make_shared<std::promise<int>>();
    std::future<int> stopSignal = stopRequested->get_future();
    static std::atomic<bool> serving { false };
    // A server that speaks https takes SIGHUP as "the certificate was renewed".
    static std::mutex reloadMutex;
    static std::function<void()> reloadTls;
    std::thread([stopSet, stopRequested] {
        int signal = 0;
        for (;;) {
            sigwait(&stopSet, &signal);
            std::function<void()> reload;
            if (signal == SIGHUP && serving.load()) {
                std::lock_guard lock(reloadMutex);
                reload = reloadTls;
            }
            if (!reload)
                break;
            reload();
        }
        if (!serving.load()) {
            qCWarning(lcServer) << "stopping on signal" << signal << "during start-up";
            std::_Exit(1);
        }
        stopRequested->set_value(signal);
        int again = 0;
        sigwait(&stopSet, &again);
        qCWarning(lcServer) << "stopping at once on a second signal" << again;
        std::_Exit(1);
    }).detach();

    if (!options.dataDir.isEmpty() && !QDir().mkpath(options.dataDir)) {
        qCCritical(lcServer).noquote() << "cannot create the data folder" << options.dataDir;
        return 1;
    }

    QString liveError;
    const std::unique_ptr<LiveFeedSource> live = makeLiveFeedSource(options.feeds(), &liveError);
    if (!liveError.isEmpty()) {
        qCCritical(lcServer).noquote() << liveError;
        return 1;
    }

    // A store that cannot be read is left as it is for the operator, never replaced.
    std::shared_ptr<FriendsStore> store = openStore(options);
    if (!store)
        return 1;
    std::shared_ptr<OperatorStore> records = openOperatorStore(options);
    if (!records)
        return 1;

    const std::shared_ptr<HistoryStore> historyStore = openHistoryStore(options);
    if (!historyStore)
        return 1;
    HistoryPoller::Config historyConfig;
    historyConfig.source = makeFeedSource(options.feeds(), live.get());
    historyConfig.store = historyStore;
    historyConfig.regions.clear();
    if (options.regions.contains(QStringLiteral("us")))
        historyConfig.regions.push_back(Region::US);
    if (options.regions.contains(QStringLiteral("eu")))
        historyConfig.regions.push_back(Region::EU);
    if (!live && options.feedsDir.isEmpty())
        historyConfig.demoSeed = options.seed;
    historyConfig.demoDays = options.demoDays;
    HistoryPoller history(std::move(historyConfig));

    HttpLimits limits;
    limits.maxConnectionsPerAddress = std::size_t(options.connectionsPerAddress);
    HttpServer server(limits);
    std::vector<std::string> proxies;
    for (const QString &proxy : options.trustedProxies)
        proxies.push_back(proxy.toStdString());
    server.setTrustedProxies(std::move(proxies));
    std::string error;
    if (options.tls()
        && !server.enableTls(options.tlsCertificate.toStdString(), options.tlsKey.toStdString(), &error)) {
        qCCritical(lcServer).noquote() << QString::fromStdString(error);
        return 1;
    }
    if (!server.listen(options.listenAddress.toStdString(), options.port, &error)) {
        qCCritical(lcServer).noquote() << "cannot listen on" << options.listenAddress << "port" << options.port << ":"
                                       << QString::fromStdString(error);
        return 1;
    }
    options.port = server.port();
    const int cores = int(std::max(2u, std::thread::hardware_concurrency()));
    // Password hashing gets one core less than there are, and its own threads on top of the ones
    // that answer remembered credentials, feeds and the rest.
    FriendsMethods::Settings friends;
    friends.hashingSlots = std::size_t(cores - 1);
    friends.hashingWaiting = 4 * friends.hashingSlots;
    HttpRouter router;
    const std::shared_ptr<FriendsMethods> methods
        = registerAllRoutes(router, options, live.get(), std::move(store), std::move(records), friends);
    registerHistoryRoutes(router, options, std::make_shared<HistoryService>(historyStore, [&history](Region region) {
        const HistoryRecorder *recorder = history.recorder(region);
        return recorder ? recorder->version() : 0;
    }));
    if (live)
        live->start();
    history.start();
    server.start(std::move(router), cores, cores + int(friends.hashingSlots + friends.hashingWaiting));

    if (options.tls()) {
        std::lock_guard lock(reloadMutex);
        reloadTls = [&server, options] {
            std::string failure;
            if (server.enableTls(options.tlsCertificate.toStdString(), options.tlsKey.toStdString(), &failure))
                qCInfo(lcServer) << "certificate reloaded on SIGHUP";
            else
                qCWarning(lcServer).noquote()
                    << "certificate not reloaded on SIGHUP; the one in use stays:" << QString::fromStdString(failure);
        };
    }
    serving.store(true);
    // The socket is already listening, so a client may connect as soon as it reads this line.
    std::printf("listening on %s\n", options.baseUrl().toLocal8Bit().constData());
    std::fflush(stdout);

    const int signal = stopSignal.get();
    qCInfo(lcServer) << "stopping on signal" << signal;
    if (live)
        live->stop();
    history.stop();
    const bool finished = server.stopGracefully(stopGrace);
    // Who was heard from lately is written even when some request is stuck.
    try {
        methods->writePendingSeen();
    } catch (const StoreError &error) {
        qCWarning(lcServer).noquote() << "cannot write when players were last heard from:"
                                      << QString::fromLocal8Bit(error.what());
    }
    if (!finished) {
        // Waiting any longer for the stuck work is what the grace was meant to prevent.
        qCWarning(lcServer) << "stopped with requests still unfinished after" << stopGrace.count() << "seconds";
        std::_Exit(1);
    }
    return 0;
}
