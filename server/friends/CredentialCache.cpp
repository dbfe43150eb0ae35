#include "server/friends/CredentialCache.h"

#include <new>
#include <sodium.h>

CredentialCache::CredentialCache(qint64 idleLifetimeSeconds, qint64 maxAgeSeconds, std::size_t capacity)
    : m_idleLifetime(idleLifetimeSeconds)
    , m_maxAge(maxAgeSeconds)
    , m_capacity(capacity)
{
    if (sodium_init() < 0)
        throw std::bad_alloc();
    randombytes_buf(m_secret, sizeof m_secret);
}

std::string CredentialCache::keyOf(const QString &name, const QString &password) const
{
    // The name's length first, so no two (name, password) pairs give the same input.
    const QByteArray nameBytes = name.toUtf8();
    const QByteArray input = QByteArray::number(nameBytes.size()) + ':' + nameBytes + password.toUtf8();
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(input.constData()),
        std::size_t(input.size()), m_secret, sizeof m_secret);
    return std::string(reinterpret_cast<const char *>(digest), sizeof digest);
}

std::optional<qint64> CredentialCache::verifiedAccount(const QString &name, const QString &password, qint64 now,
    const std::function<std::optional<qint64>()> &verify, const std::function<std::shared_ptr<void>()> &admitWait)
{
    const std::string key = keyOf(name, password);
    std::promise<std::optional<qint64>> outcome;
    std::shared_future<std::optional<qint64>> inHand;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_entries.find(key);
        if (found != m_entries.end()) {
            if (isCurrent(found->second, now)) {
                found->second.lastUsed = now;
                return found->second.account;
            }
            m_entries.erase(found);
        }
        const auto running = m_verifying.find(key);
        if (running != m_verifying.end())
            inHand = running->second;
        else
            m_verifying.emplace(key, outcome.get_future().share());
    }
    if (inHand.valid()) {
        const std::shared_ptr<void> admitted = admitWait ? admitWait() : nullptr;
        return inHand.get();
    }

    std::optional<qint64> account;
    try {
        account = verify();
    } catch (...) {
        {
            std::lock_guard lock(m_mutex);
            m_verifying.erase(key);
        }
        outcome.set_exception(std::current_exception());
        throw;
    }
    {
        std::lock_guard lock(m_mutex);
        if (account)
            remember(key, *account, now);
        m_verifying.erase(key);
    }
    outcome.set_value(account);
    return account;
}

bool CredentialCache::isCurrent(const Entry &entry, qint64 now) const
{
    return now - entry.lastUsed < m_idleLifetime && now - entry.verifiedAt < m_maxAge;
}

void CredentialCache::remember(const std::string &key, qint64 account, qint64 now)
{
    if (m_idleLifetime <= 0 || m_maxAge <= 0)
        return;
    if (m_entries.size() >= m_capacity) {
        std::erase_if(m_entries, [this, now](const auto &entry) { return !isCurrent(entry.second, now); });
        // Still full: start again rather than grow without bound.
        if (m_entries.size() >= m_capacity)
            m_entries.clear();
    }
    m_entries[key] = { account, now, now };
}
