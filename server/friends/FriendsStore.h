#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// What the friends service keeps, behind one interface so a deployment can choose the embedded
// SQLite file or a shared PostgreSQL database: the accounts and their friends lists. Times are seconds since the epoch.
// Every call may block; the routes call it from the worker pool only. A store that cannot reach its database throws
// StoreError.
class FriendsStore {
public:
    struct Account {
        qint64 id = 0;
        QString name;
        QString passwordHash;
        qint64 lastSeen = 0;
    };
    // One user as another sees them, before the privacy rule is applied.
    struct User {
        qint64 id = 0;
        QString name;
        int status = 0;
        qint64 lastSeen = 0;
        QString currentCharacter; // null when none was set
        QString charactersJson; // the user's character records, a JSON array
        bool mutual = false; // both list each other as friends
        qint64 revision = 0; // changes with anything above but the last-seen time
    };
    // A friend as far as an answer made earlier needs to know whether it still holds.
    struct FriendState {
        qint64 id = 0;
        qint64 revision = 0;
        qint64 lastSeen = 0;
    };
    virtual ~FriendsStore() = default;

    // The form in which two names count as one: compatibility-normalised (NFKC) and case-folded,
    // so look-alike spellings (full-width letters, ligatures, composed and decomposed accents) of
    // one name cannot both be taken.
    static QString foldedName(const QString &name)
    {
        return name.normalized(QString::NormalizationForm_KC).toCaseFolded().normalized(QString::NormalizationForm_KC);
    }

    // U+10FFFF, which sorts after every other code point in UTF-8 byte order: a prefix followed by
    // it bounds the names that start with the prefix.
    static QString lastCodePoint() { return QString::fromUcs4(U"\U0010FFFF", 1); }

    // Whether a read is answered without waiting on a network or on a writer: a local file read
    // through connections of its own. Such reads may be made on a server's I/O threads.
    virtual bool readsWithoutWaiting() const { return false; }

    virtual std::optional<Account> account(const QString &name) = 0;
    // nullopt when the name, compared case-insensitively, is taken.
    virtual std::optional<qint64> createAccount(
        const QString &name, const QString &email, const QString &passwordHash, qint64 now)
        = 0;
    virtual void setPasswordHash(qint64 account, const QString &passwordHash) = 0;
    // When each account was last heard from, in one transaction.
    virtual void markSeen(const QHash<qint64, qint64> &lastSeen) = 0;
    virtual void setStatus(qint64 account, int status, qint64 now) = 0;
    virtual void setCurrentCharacter(qint64 account, const QString &title) = 0;
    virtual QString characters(qint64 account) = 0;
    virtual void setCharacters(qint64 account, const QString &json) = 0;
    // Replaces the friends list, in order; identifiers of no account and the account itself are
    // left out.
    virtual void setFriends(qint64 account, const QList<qint64> &friends) = 0;
    // The account's friends in list order. Each user's revision changes with their status,
    // current character, characters and friends list, in every server sharing the store.
    virtual QList<User> friendsOf(qint64 account) = 0;
    // The same friends, in the same order, with only their revision and last-seen time.
    virtual QList<FriendState> friendStates(qint64 account) = 0;
    // Users whose name starts with the text, case-insensitively (as folded), in name order; mutual
    // is seen from the viewer.
    virtual QList<User> searchUsers(qint64 viewer, const QString &text, int limit) = 0;
};
