#pragma once

#include "server/friends/FriendsStore.h"

#include <atomic>
#include <memory>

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

    explicit UpdateCheckLog(std::shared_ptr<FriendsStore> store, Retention retention = {});

    // Throws FriendsStoreError when the store cannot take it.
    void record(const FriendsStore::UpdateCheck &check);

private:
    std::shared_ptr<FriendsStore> m_store;
    Retention m_retention;
    std::atomic<quint64> m_recorded { 0 };
};
