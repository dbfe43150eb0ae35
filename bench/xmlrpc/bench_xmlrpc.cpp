/*
 * Benchmarks XML-RPC encoding and decoding of a synthetic "friends.allStatus" answer, each at 50,
 * 500 and 5000 friends. allStatusAnswer builds the answer once, outside any timed loop. The encode
 * benchmark times XmlRpcEncoder on that list. The decode benchmarks first encode it, then time
 * XmlRpcDecoder alone or followed by FriendRecords::withNumericStatuses. Each reports friends per
 * second and bytes per second.
 */
#include "core/friends/FriendRecords.h"
#include "protocol/XmlRpcDecoder.h"
#include "protocol/XmlRpcEncoder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// A "friends.allStatus" answer as a busy account would get it: every friend with two characters
// listed beneath it, a third playing, a third with the status as text, the rest signed out.
QVariantList allStatusAnswer(int friends)
{
    QVariantList list;
    list.reserve(friends);
    for (int i = 0; i < friends; ++i) {
        const QString name = QStringLiteral("Friend%1").arg(i);
        const QString character = name + QStringLiteral(" on Kaldun");
        QVariantList children { QVariantMap { { FriendRecords::kName, character } },
            QVariantMap { { FriendRecords::kName, name + QStringLiteral("alt on Stormhold") } } };
        QVariantMap entry { { FriendRecords::kId, QString::number(1000 + i) }, { FriendRecords::kName, name },
            { FriendRecords::kStatus, i % 3 == 1 ? QVariant(QStringLiteral("1")) : QVariant(i % 3 == 0 ? 2 : 0) },
            { FriendRecords::kCurrentChar, i % 3 == 0 ? QVariant(character) : QVariant() },
            { FriendRecords::kChildren, children } };
        list.append(entry);
    }
    return list;
}

QByteArray encoded(const QVariantList &answer)
{
    QByteArray document;
    QString error;
    // Aborting here keeps the decode benchmarks from ever timing a document that was never
    // produced.
    if (!XmlRpcEncoder::encodeResponse(answer, &document, &error))
        std::abort();
    return document;
}

void BM_EncodeAllStatus(benchmark::State &state)
{
    const QVariantList answer = allStatusAnswer(int(state.range(0)));
    qsizetype bytes = 0;
    for (auto _ : state) {
        QByteArray document;
        QString error;
        benchmark::DoNotOptimize(XmlRpcEncoder::encodeResponse(answer, &document, &error));
        // The input never changes, so every iteration yields the same size; the last one stands
        // for all.
        bytes = document.size();
    }
    // One item is one friend, so 500 friends over 1000 iterations count as 500000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["document_bytes"] = double(bytes);
}

void BM_DecodeAllStatus(benchmark::State &state)
{
    const QByteArray document = encoded(allStatusAnswer(int(state.range(0))));
    for (auto _ : state) {
        const XmlRpcResponse response = XmlRpcDecoder::decodeResponse(document);
        // A document that does not decode to a result ends the run rather than timing an error
        // path.
        if (!response.isResult())
            std::abort();
        benchmark::DoNotOptimize(response.result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * document.size());
}

// What the client does on receipt: decode, then turn the text statuses into numbers.
void BM_DecodeAllStatusWithStatuses(benchmark::State &state)
{
    const QByteArray document = encoded(allStatusAnswer(int(state.range(0))));
    for (auto _ : state) {
        const XmlRpcResponse response = XmlRpcDecoder::decodeResponse(document);
        benchmark::DoNotOptimize(FriendRecords::withNumericStatuses(response.result));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * document.size());
}

} // namespace

BENCHMARK(BM_EncodeAllStatus)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeAllStatus)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeAllStatusWithStatuses)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
