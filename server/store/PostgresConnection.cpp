#include "server/store/PostgresConnection.h"

#include "server/store/StoreError.h"

#include <chrono>
#include <libpq-fe.h>
#include <optional>
#include <poll.h>

namespace {

// How long one statement may take, counted by this process.
constexpr std::chrono::milliseconds statementDeadline { 10'000 };

} // namespace

PostgresConnection::PostgresConnection(const std::string &uri)
{
    // A database that does not answer costs a call a few seconds, never a worker for as long as
    // TCP waits.
    const char *const keywords[] = { "connect_timeout", "options", "dbname", nullptr };
    const char *const values[] = { "5", "-c statement_timeout=5000 -c lock_timeout=3000", uri.c_str(), nullptr };
    m_handle = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(m_handle) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(m_handle);
        PQfinish(m_handle);
        throw StoreError("cannot connect to the database: " + message);
    }
}

PostgresConnection::~PostgresConnection()
{
    PQfinish(m_handle);
}

bool PostgresConnection::reusable() const
{
    return m_handle && PQstatus(m_handle) == CONNECTION_OK && PQtransactionStatus(m_handle) == PQTRANS_IDLE;
}

pg_result *PostgresConnection::awaitResult(bool sent)
{
    if (!sent || !m_handle)
        return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + statementDeadline;
    pg_result *last = nullptr;
    for (;;) {
        while (PQisBusy(m_handle)) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                // Whatever the database does with the statement, this connection is done with it.
                PQclear(last);
                PQfinish(m_handle);
                m_handle = nullptr;
                m_prepared.clear();
                throw StoreError("the database did not answer within "
                    + std::to_string(statementDeadline.count() / 1000) + " seconds");
            }
            pollfd ready { PQsocket(m_handle), POLLIN, 0 };
            ::poll(&ready, 1, int(left.count()));
            if (PQconsumeInput(m_handle) == 0)
                break;
        }
        pg_result *next = PQgetResult(m_handle);
        if (!next)
            return last;
        PQclear(last);
        last = next;
    }
}

void PostgresConnection::rollBack()
{
    try {
        PQclear(awaitResult(m_handle && PQsendQuery(m_handle, "ROLLBACK")));
    } catch (const StoreError &) {
        // The connection is gone, and its transaction with it.
    }
}

void PostgresConnection::runScript(const char *sql)
{
    if (!m_handle)
        throw StoreError("the database connection was given up");
    const PostgresResult result(awaitResult(PQsendQuery(m_handle, sql)));
    if (!result.ok())
        throw StoreError(std::string("database statements failed: ") + PQerrorMessage(m_handle));
}

PostgresResult PostgresConnection::run(const char *sql, const std::vector<Parameter> &parameters)
{
    if (!m_handle)
        throw StoreError("the database connection was given up");
    std::vector<const char *> values;
    for (const Parameter &parameter : parameters)
        values.push_back(parameter.null ? nullptr : parameter.text.c_str());
    for (int attempt = 0;; ++attempt) {
        const bool outsideTransaction = PQtransactionStatus(m_handle) == PQTRANS_IDLE;
        // Statements with parameters are the ones run again and again: parsed and planned once.
        std::optional<PostgresResult> result;
        if (values.empty()) {
            result.emplace(awaitResult(PQsendQueryParams(m_handle, sql, 0, nullptr, nullptr, nullptr, nullptr, 0)));
        } else {
            auto prepared = m_prepared.find(sql);
            if (prepared == m_prepared.end()) {
                const std::string name = "tw" + std::to_string(m_prepared.size());
                const PostgresResult made(
                    awaitResult(PQsendPrepare(m_handle, name.c_str(), sql, int(values.size()), nullptr)));
                if (made.ok())
                    prepared = m_prepared.emplace(sql, name).first;
            }
            if (prepared != m_prepared.end()) {
                result.emplace(awaitResult(PQsendQueryPrepared(
                    m_handle, prepared->second.c_str(), int(values.size()), values.data(), nullptr, nullptr, 0)));
            }
        }
        if (result && result->ok())
            return std::move(*result);
        // A restarted database or a dropped connection: one fresh connection, unless a
        // transaction was under way (its first half is gone with the old one).
        if (PQstatus(m_handle) == CONNECTION_BAD && attempt == 0 && outsideTransaction) {
            PQreset(m_handle);
            m_prepared.clear();
            continue;
        }
        throw StoreError(std::string("database statement failed: ") + PQerrorMessage(m_handle));
    }
}
