/*
 * Owns one libpq result and clears it with PQclear when destroyed. A move hands the pointer over
 * and leaves the source null, and copying is disallowed, so each result is cleared only once. The
 * readers convert values from libpq's text form.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <libpq-fe.h>
#include <utility>

// One PostgreSQL query result, cleared with the object; the readers the stores use on it.
class PostgresResult {
public:
    explicit PostgresResult(pg_result *result)
        : m_result(result)
    {
    }
    ~PostgresResult() { PQclear(m_result); }
    PostgresResult(PostgresResult &&other) noexcept
        : m_result(std::exchange(other.m_result, nullptr))
    {
    }
    PostgresResult(const PostgresResult &) = delete;
    PostgresResult &operator=(const PostgresResult &) = delete;

    bool ok() const
    {
        const ExecStatusType status = PQresultStatus(m_result);
        // Statements without rows and queries with rows both count as success; a null result, as
        // when sending failed, reads as PGRES_FATAL_ERROR, so ok() is false.
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    int rows() const { return PQntuples(m_result); }
    bool null(int row, int column) const { return PQgetisnull(m_result, row, column); }
    // toLongLong reads an SQL NULL, which libpq gives as an empty string, or any non-numeric text
    // as 0.
    qint64 integer(int row, int column) const { return QByteArray(PQgetvalue(m_result, row, column)).toLongLong(); }
    // A null column reads as a null string.
    QString text(int row, int column) const
    {
        if (PQgetisnull(m_result, row, column))
            return {};
        return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
    }
    // PostgreSQL's text form of a boolean is "t" or "f".
    bool boolean(int row, int column) const { return PQgetvalue(m_result, row, column)[0] == 't'; }
    // PQcmdTuples is empty for commands that report no count, which reads as 0.
    qint64 affectedRows() const { return QByteArray(PQcmdTuples(m_result)).toLongLong(); }

private:
    pg_result *m_result;
};
