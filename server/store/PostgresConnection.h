#pragma once

#include "server/store/PostgresResult.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

// One libpq connection as every store uses it: opened with bounds of our own (connect and
// statement timeouts, before the operator's URI so that one naming them wins), each statement
// awaited within a deadline counted by this process (a database that is stopped, or a network
// that drops everything, keeps no count at all), statements with parameters prepared once, and a
// connection found broken re-established once before a statement outside a transaction fails.
// One thread at a time; stores lend them through a ConnectionPool. Throws StoreError.
class PostgresConnection {
public:
    // One parameter: its text, or no value for SQL NULL.
    struct Parameter {
        Parameter(std::string text, bool null = false)
            : text(std::move(text))
            , null(null)
        {
        }
        std::string text;
        bool null;
    };

    // A libpq connection string or URI ("postgresql://...").
    explicit PostgresConnection(const std::string &uri);
    ~PostgresConnection();
    PostgresConnection(const PostgresConnection &) = delete;
    PostgresConnection &operator=(const PostgresConnection &) = delete;

    // Not when given up, broken or left inside a transaction.
    bool reusable() const;
    PostgresResult run(const char *sql, const std::vector<Parameter> &parameters = {});
    // Several statements at once, as schema changes are written: the simple query protocol.
    void runScript(const char *sql);
    // BEGIN (or the begin given), the work, COMMIT; ROLLBACK when the work throws, and the
    // exception goes on.
    template <class Work> void transaction(Work &&work, const char *begin = "BEGIN")
    {
        run(begin);
        try {
            work();
            run("COMMIT");
        } catch (...) {
            rollBack();
            throw;
        }
    }

private:
    // The last result of what was just sent (nullptr when sending failed), within the deadline;
    // past it the connection is given up.
    pg_result *awaitResult(bool sent);
    void rollBack();

    pg_conn *m_handle = nullptr;
    // Statement name by SQL text.
    std::unordered_map<std::string, std::string> m_prepared;
};
