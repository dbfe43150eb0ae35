#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// How a request borrows a database connection, for every store: each thread working at the same
// time gets one of its own, opened on first need and kept for the next borrower when the lease
// ends. A connection that comes back unfit (Connection::reusable() false: broken, or left inside
// a transaction) is closed instead of lent again. Thread-safe.
template <class Connection> class ConnectionPool {
public:
    class Lease {
    public:
        Lease(ConnectionPool &pool, std::unique_ptr<Connection> connection)
            : m_pool(pool)
            , m_connection(std::move(connection))
        {
        }
        ~Lease()
        {
            if (!m_connection->reusable())
                return;
            std::lock_guard lock(m_pool.m_mutex);
            m_pool.m_idle.push_back(std::move(m_connection));
        }
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;

        Connection &operator*() const { return *m_connection; }
        Connection *operator->() const { return m_connection.get(); }

    private:
        ConnectionPool &m_pool;
        std::unique_ptr<Connection> m_connection;
    };

    // An idle connection, else a new one from open() (which may throw).
    template <class Open> Lease lease(Open &&open)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                std::unique_ptr<Connection> connection = std::move(m_idle.back());
                m_idle.pop_back();
                return Lease(*this, std::move(connection));
            }
        }
        return Lease(*this, open());
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_idle;
};
