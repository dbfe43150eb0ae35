#pragma once

#include "server/friends/CredentialCache.h"
#include "server/friends/FriendsStore.h"
#include "server/friends/HashingGate.h"
#include "server/friends/PasswordHasher.h"
#include "server/friends/ReadyAnswers.h"
#include "server/http/TokenBuckets.h"

#include <QByteArray>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

// The eight methods of the friends service over a store: credentials checked on every call,
// answers shaped as the Tarnwick client reads them, and the privacy rule that only mutual friends
// see each other's status and current character.
class FriendsMethods {
public:
    struct Settings {
        // How often clients poll; a user not heard from for three of these shows as status 0.
        qint64 pollIntervalSeconds = 60;
        PasswordHasher::Cost hashingCost = PasswordHasher::standardCost();
        // A verified credential is remembered while its client keeps polling (forgotten after two
        // polls' worth of silence), and compared with the stored hash each hour: a polling client
        // pays for argon2id once per sign-in, and a password changed in the store stops working
        // within the hour.
        qint64 credentialLifetimeSeconds = 120;
        qint64 credentialMaxAgeSeconds = 3600;
        // Password checks that are not answered from remembered credentials, per account name and
        // per client address, and accounts made per address. A check that succeeds gives its
        // tokens back, so only wrong passwords use them up.
        TokenBuckets::Rule accountSignIns { 5, 1.0 / 12 };
        TokenBuckets::Rule addressSignIns { 20, 2 };
        TokenBuckets::Rule addressAccounts { 10, 1.0 / 60 };
        // Searches per account and per client address: enough for a player typing names, far
        // too few to list every account.
        TokenBuckets::Rule accountSearches { 20, 1.0 / 3 };
        TokenBuckets::Rule addressSearches { 60, 1 };
        // Hashes at once, and waiting for a turn; the server's pool needs that many threads on top
        // of those that answer everything else.
        std::size_t hashingSlots = 1;
        std::size_t hashingWaiting = 4;
        std::chrono::milliseconds hashingMaxWait { 3000 };
        static constexpr int minimumPasswordLength = 8;
        // Characters shown in one allStatus or search answer, in bytes as written: an answer past
        // it shows the remaining friends without their characters.
        qsizetype answerCharactersBytes = 2 * 1024 * 1024;
        // The remembered character lists, in bytes.
        qsizetype characterCacheBytes = 64 * 1024 * 1024;
        // The allStatus answers kept ready, gzipped, in bytes: about a kilobyte and a half each.
        qsizetype readyAnswerBytes = 64 * 1024 * 1024;
        // Seconds since the epoch; the system clock when empty.
        std::function<qint64()> clock;
    };

    static constexpr int maxSearchResults = 50;
    // A search names the start of a user name, at least this long (once folded), or a whole name.
    static constexpr int minSearchLength = 3;
    // What the game allows, with room for realm names yet to come.
    static constexpr int maxCharacterNameLength = 12;
    static constexpr int maxRealmNameLength = 48;

    FriendsMethods(std::shared_ptr<FriendsStore> store, Settings settings);

    // The methodResponse document (a result or a fault) for a methodCall document from a client at
    // that address (empty: not limited by address).
    QByteArray answer(const QByteArray &request, const QString &address = {});

    // The same answer as it goes on the wire: for a client that takes gzip, allStatus comes from
    // the answers kept ready, already gzipped when that makes it smaller.
    struct Reply {
        std::shared_ptr<const std::string> body;
        bool gzipped = false;
    };
    Reply reply(const QByteArray &request, const QString &address, bool takesGzip);
    // The reply when it can be given without waiting: an allStatus call taking gzip, with
    // credentials remembered, a store read without waiting (a local file), the answer kept ready
    // still right, and no write of last-seen times due. Else nullopt, and reply() answers.
    std::optional<Reply> replyAtOnce(const QByteArray &request, bool takesGzip);

    // Writes who was heard from since the last write; at a stop, so no poll is forgotten.
    void writePendingSeen();

    struct Outcome {
        QVariant result;
        bool isFault = false;
        int faultCode = 0;
        QString faultString;
    };
    // The outcome as a client reads it: values written straight into bytes come back decoded.
    Outcome call(const QString &method, const QVariantList &params, const QString &address = {});

private:
    Outcome run(const QString &method, const QVariantList &params, const QString &address);
    // The outcome of the work, with the store's and the service's failures as faults.
    Outcome guarded(const std::function<QVariant()> &work);
    // allStatus from the answers kept ready: the kept one while the friends read as it was made
    // from, else a new one, kept.
    std::shared_ptr<const ReadyAnswers::Answer> readyAllStatus(const QVariantList &params, const QString &address);
    // The answer kept for the account while its friends still read as it was made from, else null.
    std::shared_ptr<const ReadyAnswers::Answer> keptAllStatus(qint64 account, qint64 at);
    bool heardFrom(qint64 lastSeen, qint64 at) const { return at - lastSeen < 3 * m_settings.pollIntervalSeconds; }
    // The last-seen times of the rows (users or friend states) as this server knows them: the
    // store's, or a poll not yet written.
    template <class Row> std::vector<qint64> lastSeenOf(const QList<Row> &rows);
    qint64 now() const;
    // Seconds for the token buckets: the settings' clock when set, else a monotonic one.
    double bucketTime() const;
    // Takes a token from each bucket, or gives back what it took and throws the fault that says
    // when to try again.
    void takeTokens(const std::initializer_list<std::pair<TokenBuckets *, std::string>> &buckets, const QString &what);
    HashingGate::Pass enterHashing();
    qint64 signIn(const QString &name, const QString &password, const QString &address);
    void noteSeen(qint64 account, qint64 at);
    // Notes the poll unless the pending times are due to be written (false): that write waits.
    bool noteSeenUnlessWriteDue(qint64 account, qint64 at);
    qint64 seenWriteInterval() const { return std::max<qint64>(m_settings.pollIntervalSeconds / 12, 1); }
    // The users as the viewer sees them (status and current character only between mutual friends
    // heard from lately), leaving out the viewer (0: nobody), at most limit of them when limit >= 0.
    // What it was made from goes to madeFrom when given.
    QVariant encodedUsers(const QList<FriendsStore::User> &users, qint64 at, qint64 viewer, int limit,
        std::vector<ReadyAnswers::Friend> *madeFrom = nullptr);
    // Each mutual friend's characters as the children of an entry (empty for the others).
    QList<QByteArray> encodedCharacters(const QList<FriendsStore::User> &users);
    QVariant dispatch(const QString &method, const QVariantList &params, const QString &address);

    const std::shared_ptr<FriendsStore> m_store;
    const Settings m_settings;
    const PasswordHasher m_hasher;
    const QString &decoyHash();

    // Verified against when a name is unknown, so a wrong name costs as long as a wrong password.
    // Made on first need: it costs one full hash.
    std::once_flag m_decoyMade;
    QString m_decoyHash;
    CredentialCache m_credentials;
    TokenBuckets m_accountSignIns;
    TokenBuckets m_addressSignIns;
    TokenBuckets m_addressAccounts;
    TokenBuckets m_accountSearches;
    TokenBuckets m_addressSearches;
    HashingGate m_hashing;
    // Who was heard from since the last write, written together every few seconds rather than
    // one write per poll; answers from this process take them into account at once.
    std::mutex m_seenMutex;
    QHash<qint64, qint64> m_pendingSeen;
    qint64 m_lastSeenWrite = 0;
    // Each friend's characters as entries show them, by account, with the stored text they were
    // made from: every poll lists 50 friends, whose characters seldom change.
    std::mutex m_charactersMutex;
    QHash<qint64, std::pair<QString, QByteArray>> m_characters;
    qsizetype m_charactersBytes = 0;
    ReadyAnswers m_ready;
};
