#pragma once

#include "server/operator/OperatorStore.h"
#include "server/store/ServiceDatabase.h"
#include "server/store/SqliteReaders.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;
class SqliteStatement;

// The operator's records in the embedded store's file, beside the friends store's tables, on a
// connection of their own: writes under a lock, reads on reading connections, as the friends
// store does, so a burst of crash reports never holds up a friends list.
class SqliteOperatorStore : public OperatorStore {
public:
    // Throws StoreError when the file cannot be opened or migrated.
    explicit SqliteOperatorStore(const QString &path);
    ~SqliteOperatorStore() override;

    static QString fileName() { return ServiceDatabase::fileName(); }

    bool keepCrashReport(const CrashReport &report) override;
    QList<CrashReport> crashReports() override;
    qint64 crashReportsFrom(const QString &source) override;
    qint64 pruneCrashReports(const QString &receivedBefore, qint64 keepNewest, qint64 maxBytes) override;
    void recordUpdateCheck(const UpdateCheck &check) override;
    QList<UpdateCheck> latestUpdateChecks(int limit) override;
    qint64 pruneUpdateChecks(qint64 olderThan, qint64 keepNewest) override;

private:
    SqliteStatement statement(const std::string &sql);
    template <class Read> auto read(const std::string &sql, Read &&read);

    sqlite3 *m_database = nullptr;
    std::unordered_map<std::string, sqlite3_stmt *> m_statements;
    std::mutex m_mutex;
    std::unique_ptr<SqliteReaders> m_readers;
};
