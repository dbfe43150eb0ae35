#pragma once

#include "server/store/ConnectionPool.h"
#include "server/store/SqliteStatement.h"

#include <QString>
#include <memory>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

// Read-only connections to one SQLite file, one lent to each thread that reads at the same time:
// in write-ahead-log mode readers wait neither for the writer nor for each other, where one
// shared connection serves one statement at a time. Each connection keeps its statements
// prepared. Thread-safe; throws StoreError when a connection cannot be opened.
class SqliteReaders {
public:
    struct Connection {
        sqlite3 *database = nullptr;
        std::unordered_map<std::string, sqlite3_stmt *> statements;
        ~Connection();
        // A reading connection holds no transaction between statements: always lent again.
        bool reusable() const { return true; }
        // Prepared on the first use on this connection and kept.
        SqliteStatement statement(const std::string &sql);
    };
    using Lease = ConnectionPool<Connection>::Lease;

    explicit SqliteReaders(QString path);
    ~SqliteReaders();
    SqliteReaders(const SqliteReaders &) = delete;
    SqliteReaders &operator=(const SqliteReaders &) = delete;

    // One connection for as long as the lease lives.
    Lease lease();

private:
    std::unique_ptr<Connection> open() const;

    const QString m_path;
    ConnectionPool<Connection> m_pool;
};
