#pragma once

#include "server/store/SqliteStatement.h"

#include <QString>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Read-only connections to one SQLite file, one lent to each thread that reads at the same time:
// in write-ahead-log mode readers wait neither for the writer nor for each other, where one
// shared connection serves one statement at a time. Each connection keeps its statements
// prepared. Thread-safe; throws StoreError when a connection cannot be opened.
class SqliteReaders {
    struct Connection {
        sqlite3 *database = nullptr;
        std::unordered_map<std::string, sqlite3_stmt *> statements;
        ~Connection();
    };

public:
    explicit SqliteReaders(QString path);
    ~SqliteReaders();
    SqliteReaders(const SqliteReaders &) = delete;
    SqliteReaders &operator=(const SqliteReaders &) = delete;

    // One connection for as long as the lease lives.
    class Lease {
    public:
        Lease(SqliteReaders &readers, std::unique_ptr<Connection> connection);
        ~Lease();
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;

        // Prepared on the first use on this connection and kept.
        SqliteStatement statement(const std::string &sql);

    private:
        SqliteReaders &m_readers;
        std::unique_ptr<Connection> m_connection;
    };

    Lease lease();

private:
    std::unique_ptr<Connection> open() const;

    const QString m_path;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_idle;
};
