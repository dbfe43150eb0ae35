// One friends.allStatus answer, as the server writes it, coded for the wire by each candidate (zlib
// and libdeflate for gzip; zstd beside them): the time per answer, and its size ("bytes") beside
// the plain size ("plain"). Every account lists the others back, so every friend shows a status
// and two characters with names and realms that vary as players' do.
#include "server/friends/FriendsMethods.h"
#include "server/friends/SqliteFriendsStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <string>

#include <libdeflate.h>
#include <zlib.h>
#ifdef TW_HAVE_ZSTD
#include <zstd.h>
#endif

namespace {

const QStringList realms = { QStringLiteral("Alleria"), QStringLiteral("Khadgar"), QStringLiteral("Stormrage"),
    QStringLiteral("Area 52"), QStringLiteral("Moon Guard"), QStringLiteral("Wyrmrest Accord"),
    QStringLiteral("Illidan"), QStringLiteral("Thrall"), QStringLiteral("Zul'jin"), QStringLiteral("Dalaran") };
const QStringList syllables = { QStringLiteral("vey"), QStringLiteral("bri"), QStringLiteral("sk"),
    QStringLiteral("tha"), QStringLiteral("lor"), QStringLiteral("en"), QStringLiteral("mir"), QStringLiteral("dra"),
    QStringLiteral("go"), QStringLiteral("nis"), QStringLiteral("ka"), QStringLiteral("rel") };

// Builds a name from 2 to 4 syllables (2 + seed % 3), picking each at (seed * 7 + i * 5) % 12. For
// example, seed 1 gives three syllables at 7, 0 and 5, so "dra", "vey" and "en" become "Draveyen".
// There are always at least two syllables, so name[0] exists.
QString characterName(int seed)
{
    QString name;
    for (int i = 0; i < 2 + seed % 3; ++i)
        name += syllables.at((seed * 7 + i * 5) % syllables.size());
    name[0] = name[0].toUpper();
    return name;
}

// The allStatus answer for the first account with that many friends.
std::string allStatusAnswer(int friendCount)
{
    // Each friend count is built once and kept for later benchmarks with the same argument, so the
    // store setup is never timed.
    static std::map<int, std::string> answers;
    auto found = answers.find(friendCount);
    if (found != answers.end())
        return found->second;
    auto store = std::make_shared<SqliteFriendsStore>(QStringLiteral(":memory:"));
    FriendsMethods::Settings settings;
    // The cheapest cost keeps the password hashing during setup short. The same cost has to be
    // used for the hash below, so the check of "pw" agrees with it.
    settings.hashingCost = PasswordHasher::cheapestCost();
    FriendsMethods methods(store, settings);
    const QString hash = PasswordHasher(settings.hashingCost).hash(QStringLiteral("pw"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Creates friendCount + 1 accounts, and the code takes account i to have id i + 1. Statuses
    // alternate between 1 and 2. The two characters use realms i % 10 and (3i + 1) % 10; for
    // example, i = 3 gives Area 52 and Khadgar.
    for (int i = 0; i <= friendCount; ++i) {
        store->createAccount(QStringLiteral("player%1").arg(i), QString(), hash, now);
        store->setStatus(i + 1, 1 + i % 2, now);
        store->setCharacters(i + 1,
            QStringLiteral(R"([{"name":"%1","server":"%2"},{"name":"%3","server":"%4"}])")
                .arg(characterName(2 * i), realms.at(i % realms.size()), characterName(2 * i + 1),
                    realms.at((i * 3 + 1) % realms.size())));
    }
    // Account 1 (player0) lists every other account, and each of them lists account 1 back.
    QList<qint64> all;
    for (int i = 1; i <= friendCount; ++i)
        all.append(i + 1);
    store->setFriends(1, all);
    for (int i = 1; i <= friendCount; ++i)
        store->setFriends(i + 1, { 1 });
    // The request is sent through the server's own method handling, so the bytes are exactly what
    // it would write for player0.
    const QByteArray answer = methods.answer("<?xml version=\"1.0\"?><methodCall><methodName>friends.allStatus"
                                             "</methodName><params><param><value>player0</value></param>"
                                             "<param><value>pw</value></param></params></methodCall>");
    return answers.emplace(friendCount, answer.toStdString()).first->second;
}

template <typename Compress> void measure(benchmark::State &state, Compress compress)
{
    // The answer is fetched before the timed loop, so only compression is measured.
    const std::string plain = allStatusAnswer(int(state.range(0)));
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string coded = compress(plain);
        // Only the last iteration's size is kept, since every iteration codes the same input.
        size = coded.size();
        benchmark::DoNotOptimize(coded.data());
    }
    state.counters["plain"] = double(plain.size());
    state.counters["bytes"] = double(size);
    // Throughput counts plain bytes, which keeps the candidates comparable whatever their output
    // size.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(plain.size()));
}

// As the server did it before libdeflate: one zlib stream per answer.
void zlibGzip(benchmark::State &state, int level)
{
    measure(state, [level](const std::string &plain) {
        z_stream stream {};
        // Window bits of 15 + 16 ask zlib for a gzip wrapper rather than a zlib one. Creating the
        // stream inside the lambda puts its setup cost in every timed answer.
        deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
        // deflateBound gives an output large enough for a single Z_FINISH call to finish the
        // stream.
        std::string out(deflateBound(&stream, uLong(plain.size())), '\0');
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
        stream.avail_in = uInt(plain.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, Z_FINISH);
        // Trims the buffer to what deflate actually wrote.
        out.resize(stream.total_out);
        deflateEnd(&stream);
        return out;
    });
}

void libdeflateGzip(benchmark::State &state, int level)
{
    // A compressor is made once per thread in a server, so not per answer here either.
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(level);
    // The compressor is captured and reused by every iteration, and it is freed only after measure
    // has returned.
    measure(state, [compressor](const std::string &plain) {
        // The gzip bound leaves room for the whole output, so a single call always fits.
        std::string out(libdeflate_gzip_compress_bound(compressor, plain.size()), '\0');
        out.resize(libdeflate_gzip_compress(compressor, plain.data(), plain.size(), out.data(), out.size()));
        return out;
    });
    libdeflate_free_compressor(compressor);
}

#ifdef TW_HAVE_ZSTD
void zstdFrame(benchmark::State &state, int level)
{
    // One context serves every iteration, just as the libdeflate compressor does.
    ZSTD_CCtx *context = ZSTD_createCCtx();
    measure(state, [context, level](const std::string &plain) {
        std::string out(ZSTD_compressBound(plain.size()), '\0');
        out.resize(ZSTD_compressCCtx(context, out.data(), out.size(), plain.data(), plain.size(), level));
        return out;
    });
    ZSTD_freeCCtx(context);
}
#endif

void friendCounts(benchmark::internal::Benchmark *benchmark)
{
    // Runs each candidate at 1, 10 and 50 friends and reports the results in microseconds.
    benchmark->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
}

} // namespace

// Levels span each library's range: zlib from 1 to 9, libdeflate up to 12, and zstd up to 19.
BENCHMARK_CAPTURE(zlibGzip, level1, 1)->Apply(friendCounts);
BENCHMARK_CAPTURE(zlibGzip, level6, 6)->Apply(friendCounts);
BENCHMARK_CAPTURE(zlibGzip, level9, 9)->Apply(friendCounts);
BENCHMARK_CAPTURE(libdeflateGzip, level1, 1)->Apply(friendCounts);
BENCHMARK_CAPTURE(libdeflateGzip, level6, 6)->Apply(friendCounts);
BENCHMARK_CAPTURE(libdeflateGzip, level12, 12)->Apply(friendCounts);
#ifdef TW_HAVE_ZSTD
BENCHMARK_CAPTURE(zstdFrame, level1, 1)->Apply(friendCounts);
BENCHMARK_CAPTURE(zstdFrame, level3, 3)->Apply(friendCounts);
BENCHMARK_CAPTURE(zstdFrame, level9, 9)->Apply(friendCounts);
BENCHMARK_CAPTURE(zstdFrame, level19, 19)->Apply(friendCounts);
#endif
