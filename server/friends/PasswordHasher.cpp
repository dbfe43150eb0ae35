/*
 * Wraps libsodium's argon2id string hashing: the constructor fixes one Cost and readies the
 * library, hash makes a self-describing string at that cost, verify checks a password against any
 * stored string, and needsRehash compares a stored string's parameters with the cost.
 */
#include "server/friends/PasswordHasher.h"

#include <new>
#include <sodium.h>

PasswordHasher::Cost PasswordHasher::standardCost()
{
    return { crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE };
}

PasswordHasher::Cost PasswordHasher::cheapestCost()
{
    return { crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN };
}

PasswordHasher::PasswordHasher(Cost cost)
    : m_cost(cost)
{
    // sodium_init returns 1 when the library is already set up, so only a negative result throws.
    if (sodium_init() < 0)
        throw std::bad_alloc();
}

QString PasswordHasher::hash(const QString &password) const
{
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, utf8.constData(), std::size_t(utf8.size()), m_cost.operations, m_cost.memoryBytes,
            crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::bad_alloc();
    return QString::fromLatin1(out);
}

bool PasswordHasher::verify(const QString &hash, const QString &password) const
{
    const QByteArray stored = hash.toLatin1();
    // libsodium takes the stored hash as a NUL-terminated string within crypto_pwhash_STRBYTES
    // bytes, so a longer one is rejected before the call.
    if (stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(), std::size_t(utf8.size())) == 0;
}

bool PasswordHasher::needsRehash(const QString &hash) const
{
    const QByteArray stored = hash.toLatin1();
    // A malformed string gives -1, which also counts as needing a rehash.
    return crypto_pwhash_str_needs_rehash(stored.constData(), m_cost.operations, m_cost.memoryBytes) != 0;
}
