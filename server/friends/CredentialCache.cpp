/*
 * Remembers which account a name and password signed in to, so that repeated calls skip the
 * password hash. verifiedAccount looks the credentials up by a keyed hash. A current entry answers
 * at once. An aged entry that is still in use is renewed when stored() shows the same account and
 * hash. Otherwise one caller runs verify, and other callers with the same key wait on its shared
 * future in m_verifying. rememberedAccount is that lookup alone. m_entries and m_verifying are
 * touched only under m_mutex, and verify and stored run outside it.
 */
#include "server/friends/CredentialCache.h"

#include <new>
#include <sodium.h>

CredentialCache::CredentialCache(qint64 idleLifetimeSeconds, qint64 maxAgeSeconds, std::size_t capacity)
    : m_idleLifetime(idleLifetimeSeconds)
    , m_maxAge(maxAgeSeconds)
    , m_capacity(capacity)
{
    // sodium_init must succeed before randombytes_buf and crypto_generichash are used; a failure
    // is reported by throwing std::bad_alloc.
    if (sodium_init() < 0)
        throw std::bad_alloc();
    // The secret is drawn fresh for each process, so keys made in one run never match those of
    // another.
    randombytes_buf(m_secret, sizeof m_secret);
}

std::string CredentialCache::keyOf(const QString &name, const QString &password) const
{
    // The name's length first, so no two (name, password) pairs give the same input.
    const QByteArray nameBytes = name.toUtf8();
    // Name "ab" with password "c" gives "2:abc", while name "a" with password "bc" gives "1:abc",
    // so the two inputs stay apart.
    const QByteArray input = QByteArray::number(nameBytes.size()) + ':' + nameBytes + password.toUtf8();
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(input.constData()),
        std::size_t(input.size()), m_secret, sizeof m_secret);
    return std::string(reinterpret_cast<const char *>(digest), sizeof digest);
}

std::optional<qint64> CredentialCache::verifiedAccount(const QString &name, const QString &password, qint64 now,
    const std::function<std::optional<Verified>()> &verify, const std::function<std::optional<Verified>()> &stored,
    const std::function<std::shared_ptr<void>()> &admitWait)
{
    const std::string key = keyOf(name, password);
    std::optional<Verified> aged;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_entries.find(key);
        if (found != m_entries.end()) {
            // Current means used within idleLifetime and verified within maxAge. Only lastUsed is
            // refreshed, so maxAge keeps counting from the verification itself.
            if (isCurrent(found->second, now)) {
                found->second.lastUsed = now;
                return found->second.verified.account;
            }
            // An entry idle too long is dropped with no recheck; one still in use but past maxAge
            // is kept aside for the comparison below.
            if (inUse(found->second, now))
                aged = found->second.verified;
            m_entries.erase(found);
        }
    }
    // Past its age, a verification in use stands while the store still holds the hash it was made
    // against: the password cannot have changed.
    if (aged) {
        const std::optional<Verified> current = stored();
        if (current && current->account == aged->account && current->passwordHash == aged->passwordHash) {
            std::lock_guard lock(m_mutex);
            // remember sets verifiedAt to now, so the next recheck is another maxAge away.
            remember(key, *aged, now);
            return aged->account;
        }
    }

    std::promise<std::optional<Verified>> outcome;
    std::shared_future<std::optional<Verified>> inHand;
    {
        std::lock_guard lock(m_mutex);
        // The first caller registers its future here; later callers with the same key find it and
        // wait instead.
        const auto running = m_verifying.find(key);
        if (running != m_verifying.end())
            inHand = running->second;
        else
            m_verifying.emplace(key, outcome.get_future().share());
    }
    if (inHand.valid()) {
        // If admitWait throws, this caller leaves without waiting. What it returns is held until
        // get() returns.
        const std::shared_ptr<void> admitted = admitWait ? admitWait() : nullptr;
        const std::optional<Verified> verified = inHand.get();
        return verified ? std::optional<qint64>(verified->account) : std::nullopt;
    }

    std::optional<Verified> verified;
    try {
        verified = verify();
    } catch (...) {
        {
            std::lock_guard lock(m_mutex);
            // Erased before set_exception, so a caller arriving later sees no running check and
            // starts its own, while the current waiters get the same exception from get().
            m_verifying.erase(key);
        }
        outcome.set_exception(std::current_exception());
        throw;
    }
    {
        std::lock_guard lock(m_mutex);
        // Only successful verifications are remembered, so wrong credentials run verify on every
        // call.
        if (verified)
            remember(key, *verified, now);
        m_verifying.erase(key);
    }
    outcome.set_value(verified);
    return verified ? std::optional<qint64>(verified->account) : std::nullopt;
}

std::optional<qint64> CredentialCache::rememberedAccount(const QString &name, const QString &password, qint64 now)
{
    const std::string key = keyOf(name, password);
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(key);
    if (found == m_entries.end() || !isCurrent(found->second, now))
        return std::nullopt;
    found->second.lastUsed = now;
    return found->second.verified.account;
}

bool CredentialCache::isCurrent(const Entry &entry, qint64 now) const
{
    return inUse(entry, now) && now - entry.verifiedAt < m_maxAge;
}

void CredentialCache::remember(const std::string &key, const Verified &verified, qint64 now)
{
    // A zero or negative lifetime turns remembering off, and every call verifies.
    if (m_idleLifetime <= 0 || m_maxAge <= 0)
        return;
    // With capacity 100,000 and all 100,000 entries current, nothing can be pruned and the map is
    // emptied before this entry goes in.
    if (m_entries.size() >= m_capacity) {
        std::erase_if(m_entries, [this, now](const auto &entry) { return !isCurrent(entry.second, now); });
        // Still full: start again rather than grow without bound.
        if (m_entries.size() >= m_capacity)
            m_entries.clear();
    }
    m_entries[key] = { verified, now, now };
}
