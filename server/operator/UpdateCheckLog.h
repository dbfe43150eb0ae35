#pragma once

#include "server/operator/OperatorStore.h"

#include <QList>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The census of update checks in the store. It keeps a year of them and never more than a
// million rows, so neither time nor a client asking in a loop can fill the disk; the oldest go
// first, checked on the first record and then every pruneEvery records.
struct UpdateCheckRetention {
    qint64 seconds = 366 * 24 * 3600;
    qint64 rows = 1'000'000;
    quint64 pruneEvery = 1000;
};

class UpdateCheckLog {
public:
    using Retention = UpdateCheckRetention;

    explicit UpdateCheckLog(std::shared_ptr<OperatorStore> store, Retention retention = {});
    // Writes what is still queued.
    ~UpdateCheckLog();
    UpdateCheckLog(const UpdateCheckLog &) = delete;
    UpdateCheckLog &operator=(const UpdateCheckLog &) = delete;

    // Throws StoreError when the store cannot take it.
    void record(const OperatorStore::UpdateCheck &check);
    // Queues the check for a thread of the census's own, so the client's answer never waits on
    // the store; a store that is slow or down costs queued records (at most maxQueued, the rest
    // are dropped and counted in the log), never an answer.
    void recordLater(const OperatorStore::UpdateCheck &check);
    static constexpr qsizetype maxQueued = 10'000;
    // The network an address belongs to (an IPv4 /24, an IPv6 /48), which is all the census keeps
    // of it; empty for anything that is not an address.
    static QString networkOf(const std::string &address);

private:
    void writeQueued();

    std::shared_ptr<OperatorStore> m_store;
    Retention m_retention;
    std::atomic<quint64> m_recorded { 0 };
    std::mutex m_queueMutex;
    std::condition_variable m_queued;
    QList<OperatorStore::UpdateCheck> m_queue;
    quint64 m_dropped = 0;
    bool m_stopping = false;
    std::thread m_writer;
};
