#pragma once

#include <QString>
#include <cstddef>

// Passwords as argon2id hashes in libsodium's string form, which records the algorithm, its
// parameters and the salt, so a hash made with older parameters still verifies and can be told
// to need rehashing.
class PasswordHasher {
public:
    struct Cost {
        unsigned long long operations;
        std::size_t memoryBytes;
    };
    // libsodium's interactive level: 2 passes over 64 MiB, about 0.1 s on one core here. With the
    // worker pool at one thread per core, hashing at most costs 64 MiB per core at once, and a
    // 2-core server verifies some 20 fresh sign-ins a second; polls hit the credential cache.
    static Cost standardCost();
    // The least libsodium allows, for tests.
    static Cost cheapestCost();

    explicit PasswordHasher(Cost cost = standardCost());

    // Throws std::bad_alloc when the memory for the hash cannot be had.
    QString hash(const QString &password) const;
    bool verify(const QString &hash, const QString &password) const;
    // True when the hash was made with other parameters than this hasher's.
    bool needsRehash(const QString &hash) const;

private:
    Cost m_cost;
};
