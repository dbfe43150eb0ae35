#pragma once

#include <QString>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

// Credentials verified a short while ago, so a client polling every minute costs one argon2id run
// per sign-in instead of one per call. An entry unused for idleLifetime is forgotten; one in use is
// checked again once maxAge has passed, so a password changed in the database stops working within
// that time: when the account's stored hash is still the one the password was verified against,
// the check is that comparison, and only a changed hash costs a full verification. Entries are
// keyed by a keyed BLAKE2b hash of the name and password under a secret made at start, so the
// memory of the process never holds a password and the keys are useless outside it. Thread-safe.
class CredentialCache {
public:
    CredentialCache(qint64 idleLifetimeSeconds, qint64 maxAgeSeconds, std::size_t capacity = 100'000);

    // An account and the stored password hash a password was verified against.
    struct Verified {
        qint64 account = 0;
        QString passwordHash;
    };

    // The account these credentials sign in to: from the cache, else from verify (nullopt for
    // wrong credentials), which is remembered when it finds one. Past maxAge, stored (the account
    // of that name as the store holds it now) decides whether the remembered verification still
    // stands. Callers asking for the same credentials while verify runs wait for its outcome, an
    // exception included, instead of running it again: a client's retries or many polls at once
    // cost one password hash. Before waiting for another caller's verify, admitWait is asked (when
    // given): it may throw to refuse the wait, and what it returns is held until the wait ends, so
    // the number of callers held waiting can be bounded like the checks themselves.
    std::optional<qint64> verifiedAccount(const QString &name, const QString &password, qint64 now,
        const std::function<std::optional<Verified>()> &verify, const std::function<std::optional<Verified>()> &stored,
        const std::function<std::shared_ptr<void>()> &admitWait = {});

    // The account of credentials remembered and current, without verifying anything: nullopt
    // when verifiedAccount would have to.
    std::optional<qint64> rememberedAccount(const QString &name, const QString &password, qint64 now);

private:
    struct Entry {
        Verified verified;
        qint64 verifiedAt;
        qint64 lastUsed;
    };
    bool isCurrent(const Entry &entry, qint64 now) const;
    bool inUse(const Entry &entry, qint64 now) const { return now - entry.lastUsed < m_idleLifetime; }
    std::string keyOf(const QString &name, const QString &password) const;
    // Under m_mutex.
    void remember(const std::string &key, const Verified &verified, qint64 now);

    const qint64 m_idleLifetime;
    const qint64 m_maxAge;
    const std::size_t m_capacity;
    unsigned char m_secret[32];
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    std::unordered_map<std::string, std::shared_future<std::optional<Verified>>> m_verifying;
};
