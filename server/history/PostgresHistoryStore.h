#pragma once

#include "server/history/HistoryStore.h"
#include "server/store/PostgresResult.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

// The realm history in the shared PostgreSQL database, in tables of its own with their own schema
// version, so it moves on independently of the friends records. One connection under a lock: the
// recorder writes once a minute and the pages are prepared once per change, so readers seldom
// meet. A connection found broken is opened again once before a statement fails.
class PostgresHistoryStore : public HistoryStore {
public:
    // A libpq connection string or URI. Throws StoreError.
    explicit PostgresHistoryStore(const QString &connection);
    ~PostgresHistoryStore() override;
    PostgresHistoryStore(const PostgresHistoryStore &) = delete;
    PostgresHistoryStore &operator=(const PostgresHistoryStore &) = delete;

    Latest latest(const QString &region) override;
    void addRealms(const QString &region, QList<Realm> &realms) override;
    void updateRealms(const QList<Realm> &realms) override;
    void record(const QString &region, const Span &span, const QList<Change> &changes) override;
    Window window(const QString &region, qint64 from, qint64 to, const QString &realm = {}) override;
    qint64 prune(qint64 before) override;

private:
    using Result = PostgresResult;
    Result run(const char *sql, const std::vector<std::string> &parameters = {});
    template <class Work> void transaction(Work &&work);
    void connect();

    const std::string m_uri;
    std::mutex m_mutex;
    pg_conn *m_connection = nullptr;
    std::unordered_map<std::string, std::string> m_prepared;
};
