#pragma once

#include "server/history/HistoryStore.h"
#include "server/store/SqliteReaders.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;
class SqliteStatement;

// The realm history in its own SQLite file beside the friends records, in write-ahead-log mode:
// the recorder writes through one connection under a lock while page requests read on
// connections of their own. A file of its own keeps its schema's versions apart from the friends
// store's, and a year of history out of the friends backups.
class SqliteHistoryStore : public HistoryStore {
public:
    // ":memory:" keeps it for this run only. Throws StoreError.
    explicit SqliteHistoryStore(const QString &path);
    ~SqliteHistoryStore() override;

    static QString fileName() { return QStringLiteral("history.sqlite"); }

    Latest latest(const QString &region) override;
    void addRealms(const QString &region, QList<Realm> &realms) override;
    void updateRealms(const QList<Realm> &realms) override;
    void record(const QString &region, const Span &span, const QList<Change> &changes) override;
    Window window(const QString &region, qint64 from, qint64 to, const QString &realm = {}) override;
    qint64 prune(qint64 before) override;

private:
    void execute(const char *sql);
    SqliteStatement statement(const std::string &sql);
    template <class Read> auto read(const std::string &sql, Read &&read);
    template <class Work> void transaction(Work &&work);

    sqlite3 *m_database = nullptr;
    std::unordered_map<std::string, sqlite3_stmt *> m_statements;
    std::mutex m_mutex;
    std::unique_ptr<SqliteReaders> m_readers;
};
