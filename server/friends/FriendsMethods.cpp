/*
 * Answers the friends service's XML-RPC calls. A request body is screened by outsideXmlRpc,
 * decoded, and then sent by dispatch to the method named. Each method checks its parameters and
 * signs the caller in through the credential cache, the token buckets and the hashing gate before
 * it reads or writes the store. guarded turns faults, store errors and exhausted memory into
 * XML-RPC faults. AllStatus polls have two quicker routes: reply keeps a gzipped answer per
 * account in m_ready, and replyAtOnce serves that kept answer without hashing when the credentials
 * are remembered. Last-seen times gather in m_pendingSeen under m_seenMutex until noteSeen finds
 * seenWriteInterval has passed or writePendingSeen flushes them.
 */
#include "server/friends/FriendsMethods.h"

#include "protocol/FriendsProtocol.h"
#include "protocol/XmlRpcDecoder.h"
#include "protocol/XmlRpcEncoder.h"
#include "server/friends/FriendsFault.h"
#include "server/http/ContentCoding.h"
#include "server/http/ServerLog.h"
#include "server/store/StoreError.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaType>
#include <algorithm>
#include <new>
#include <vector>

namespace {

using Type = FriendsProtocol::Type;

const char *typeName(Type type)
{
    // Names a parameter type as the fault texts show it; the final return covers a value outside
    // the listed cases.
    switch (type) {
    case Type::String:
        return "string";
    case Type::Int:
        return "int";
    case Type::IntArray:
        return "array of int";
    case Type::StructArray:
        return "array of struct";
    }
    return "value";
}

void checkParameters(const FriendsProtocol::Signature &signature, const QVariantList &params)
{
    // A signature with parameters user (string) and ids (array of int) reads "user (string), ids
    // (array of int)".
    const auto describe = [&signature] {
        QStringList parts;
        for (const FriendsProtocol::Parameter &parameter : signature.parameters)
            parts.append(
                QStringLiteral("%1 (%2)").arg(QLatin1String(parameter.name), QLatin1String(typeName(parameter.type))));
        return parts.join(QStringLiteral(", "));
    };
    // The count is checked first, so params.at(i) in the loop below is always in range.
    if (params.size() != qsizetype(signature.parameters.size()))
        throw FriendsFault { FriendsFault::InvalidParameters,
            QStringLiteral("%1 takes %2 parameters: %3.")
                .arg(QLatin1String(signature.name))
                .arg(signature.parameters.size())
                .arg(describe()) };
    for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
        const FriendsProtocol::Parameter &parameter = signature.parameters[i];
        // The fault names the parameter by its 1-based position as well as by its name.
        if (!FriendsProtocol::holds(params.at(qsizetype(i)), parameter.type))
            throw FriendsFault { FriendsFault::InvalidParameters,
                QStringLiteral("Parameter %1 of %2 (%3) must be %4.")
                    .arg(i + 1)
                    .arg(QLatin1String(signature.name), QLatin1String(parameter.name),
                        QLatin1String(parameter.type == Type::Int ? "an int" : typeName(parameter.type))) };
    }
}

bool matches(const FriendsProtocol::Signature &signature, const QVariantList &params)
{
    // This is the same test as checkParameters without building any text. It serves the I/O-thread
    // path, where a mismatch only means falling back to the full call.
    if (params.size() != qsizetype(signature.parameters.size()))
        return false;
    for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
        if (!FriendsProtocol::holds(params.at(qsizetype(i)), signature.parameters[i].type))
            return false;
    }
    return true;
}

[[noreturn]] void invalid(const QString &text)
{
    // Marked noreturn, so the callers' checks need no code after it.
    throw FriendsFault { FriendsFault::InvalidValue, text };
}

bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        // Other_Format takes in invisible characters such as zero-width joiners and direction
        // marks, which are refused along with control characters.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    }
    return false;
}

void checkUserName(const QString &name)
{
    // "   " trims to empty, " bob" differs from its trimmed form, and 33 characters is too many,
    // so all three are refused. size() counts UTF-16 units, so characters outside the BMP count
    // twice.
    if (name.trimmed().isEmpty() || name.size() > 32 || name != name.trimmed() || hasControlCharacters(name))
        invalid(
            QStringLiteral("A user name has 1 to 32 characters, no control characters and no spaces at either end."));
}

bool isNameCharacter(char c)
{
    // ASCII only: any other byte, a UTF-8 lead byte included, ends a tag name.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
        || c == '-' || c == ':';
}

bool isXmlSpace(char c)
{
    // These are the four whitespace characters XML allows between the parts of a tag.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// XML-RPC is elements and text only. Anything else (attributes, a DTD, comments, CDATA,
// processing instructions) is refused in one pass before the parser sees the body: the parser
// checks repeated attributes with a nested loop and expands a declared entity as often as it is
// referenced. Empty when the body keeps to that, else what is wrong.
QString outsideXmlRpc(const QByteArray &body)
{
    qsizetype i = 0;
    const qsizetype size = body.size();
    // A UTF-8 byte order mark is skipped so that a declaration after it is still recognised.
    if (body.startsWith("\xEF\xBB\xBF"))
        i = 3;
    // Only "<?xml" followed by whitespace counts as the declaration. "<?xml-stylesheet" falls
    // through to the loop, where its "?" is refused.
    if (body.mid(i, 5) == "<?xml" && i + 5 < size && isXmlSpace(body.at(i + 5))) {
        const qsizetype end = body.indexOf("?>", i);
        const qsizetype nextTag = body.indexOf('<', i + 1);
        // The declaration must close before the next '<'. Otherwise "?>" found further on would
        // let everything in between go unchecked.
        if (end < 0 || (nextTag >= 0 && nextTag < end))
            return QStringLiteral("the XML declaration is not closed");
        i = end + 2;
    }
    // Text between tags is never inspected. Well-formed XML text cannot hold a raw '<', so each
    // '<' met starts a tag.
    for (; i < size; ++i) {
        if (body.at(i) != '<')
            continue;
        ++i;
        if (i < size && body.at(i) == '/')
            ++i;
        const qsizetype nameStart = i;
        while (i < size && isNameCharacter(body.at(i)))
            ++i;
        // "<!DOCTYPE", "<!--", "<![CDATA[" and "<?target" all reach this branch with an empty
        // name.
        if (i == nameStart) {
            if (i < size && (body.at(i) == '!' || body.at(i) == '?'))
                return QStringLiteral("declarations, comments and processing instructions are not part of XML-RPC");
            return QStringLiteral("a tag without a name");
        }
        while (i < size && isXmlSpace(body.at(i)))
            ++i;
        if (i < size && body.at(i) == '/')
            ++i;
        // After the name, only whitespace and one '/' may come before '>'. "<value a='1'>" stops
        // at 'a', while "<nil/>" and "</value >" pass; a body that ends inside a tag is refused
        // here too.
        if (i >= size || body.at(i) != '>')
            return QStringLiteral("XML-RPC elements have no attributes");
    }
    return QString();
}

QVariantList charactersFrom(const QString &json)
{
    // Invalid JSON, or JSON that is not an array, gives an empty list, so stored characters that
    // cannot be read show as none.
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    return document.isArray() ? document.array().toVariantList() : QVariantList();
}

// A struct member of the friends answers up to its value, named as FriendsProtocol names it.
QByteArray memberStart(const char *name)
{
    // The value element is left open: the caller appends the value and then "</value></member>".
    return QByteArrayLiteral("<member><name>") + name + QByteArrayLiteral("</name><value>");
}

// These are built once at static initialisation, so encodedUsers only appends them.
const QByteArray kChildrenStart = memberStart(FriendsProtocol::kFriendChildren);
const QByteArray kCurrentCharStart = memberStart(FriendsProtocol::kFriendCurrentChar);
const QByteArray kIdStart = memberStart(FriendsProtocol::kFriendId);
const QByteArray kNameStart = memberStart(FriendsProtocol::kFriendName);
const QByteArray kStatusStart = memberStart(FriendsProtocol::kFriendStatus);
const QByteArray kCharacterNameStart = memberStart(FriendsProtocol::kCharacterName);
// These are the QString forms used as keys when reading a character's QVariantMap.
const QString kCharacterName = QString::fromLatin1(FriendsProtocol::kCharacterName);
const QString kCharacterServer = QString::fromLatin1(FriendsProtocol::kCharacterServer);

} // namespace

FriendsMethods::FriendsMethods(std::shared_ptr<FriendsStore> store, Settings settings)
    : m_store(std::move(store))
    , m_settings(std::move(settings))
    , m_hasher(m_settings.hashingCost)
    , m_credentials(m_settings.credentialLifetimeSeconds, m_settings.credentialMaxAgeSeconds)
    , m_accountSignIns(m_settings.accountSignIns)
    , m_addressSignIns(m_settings.addressSignIns)
    , m_addressAccounts(m_settings.addressAccounts)
    , m_accountSearches(m_settings.accountSearches)
    , m_addressSearches(m_settings.addressSearches)
    , m_hashing(m_settings.hashingSlots, m_settings.hashingWaiting, m_settings.hashingMaxWait)
    , m_ready(m_settings.readyAnswerBytes)
{
}

double FriendsMethods::bucketTime() const
{
    // When a clock is set, the token buckets and now() read the same seconds from it.
    if (m_settings.clock)
        return double(m_settings.clock());
    // The steady clock does not jump with wall-clock changes, and it gives fractional seconds for
    // the buckets.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void FriendsMethods::takeTokens(
    const std::initializer_list<std::pair<TokenBuckets *, std::string>> &buckets, const QString &what)
{
    // One instant serves every bucket of this attempt.
    const double at = bucketTime();
    std::vector<const std::pair<TokenBuckets *, std::string> *> taken;
    for (const auto &bucket : buckets) {
        // An empty key, such as an unknown address, leaves that bucket out of the attempt.
        if (bucket.second.empty())
            continue;
        const qint64 wait = bucket.first->take(bucket.second, at);
        if (wait == 0) {
            taken.push_back(&bucket);
            continue;
        }
        // A refusal gives back the tokens already taken from earlier buckets. If the account
        // bucket takes a token and the address bucket reports a wait of 30, the account token is
        // returned and the fault reads "Try again in 30 seconds."
        for (const auto *back : taken)
            back->first->giveBack(back->second, at);
        throw FriendsFault { FriendsFault::TooManyAttempts,
            QStringLiteral("Too many %1. Try again in %2 seconds.").arg(what).arg(wait) };
    }
}

HashingGate::Pass FriendsMethods::enterHashing()
{
    HashingGate::Pass pass = m_hashing.enter();
    // A refusal, logged as every slot busy with hashingWaiting callers already waiting, becomes an
    // Unavailable fault instead of queueing more work.
    if (!pass.admitted()) {
        qCWarning(lcServer) << "password checks refused: every hashing slot is busy and" << m_settings.hashingWaiting
                            << "wait already";
        throw FriendsFault { FriendsFault::Unavailable,
            QStringLiteral("The friends service is busy checking passwords; try again in a moment.") };
    }
    // The caller keeps the pass for as long as it hashes.
    return pass;
}

const QString &FriendsMethods::decoyHash()
{
    // call_once makes the decoy only once, on first need, even when several unknown names arrive
    // together. Making it costs one hash.
    std::call_once(
        m_decoyMade, [this] { m_decoyHash = m_hasher.hash(QStringLiteral("no account has this password")); });
    return m_decoyHash;
}

qint64 FriendsMethods::now() const
{
    // Seconds since the epoch: the credential cache, the last-seen times and the store's
    // timestamps all take this value.
    return m_settings.clock ? m_settings.clock() : QDateTime::currentSecsSinceEpoch();
}

namespace {

// The request as a call, or the fault that says why it is not one.
struct DecodedCall {
    XmlRpcRequest request;
    QString fault;
};

DecodedCall decodedCall(const QByteArray &body)
{
    XmlRpcLimits limits;
    // Limits the nesting depth the decoder accepts to 8.
    limits.maxDepth = 8;
    DecodedCall call;
    // The screen runs before decoding, so the parser never sees the constructs it refuses.
    const QString outside = outsideXmlRpc(body);
    if (!outside.isEmpty()) {
        call.fault = QStringLiteral("The request is not an XML-RPC call: %1").arg(outside);
        return call;
    }
    call.request = XmlRpcDecoder::decodeRequest(body, limits);
    if (!call.request.isValid())
        call.fault = QStringLiteral("The request is not an XML-RPC call: %1").arg(call.request.error);
    return call;
}

QByteArray responseDocument(const FriendsMethods::Outcome &outcome)
{
    if (outcome.isFault)
        return XmlRpcEncoder::encodeFault(outcome.faultCode, outcome.faultString);
    QByteArray document;
    QString error;
    // If encoding fails, the failure is logged and an Unavailable fault is sent instead, so the
    // client still gets a document.
    if (XmlRpcEncoder::encodeResponse(outcome.result, &document, &error))
        return document;
    qCCritical(lcServer).noquote() << "friends answer could not be written:" << error;
    return XmlRpcEncoder::encodeFault(FriendsFault::Unavailable, QStringLiteral("The answer could not be written."));
}

FriendsMethods::Outcome malformed(const QString &fault)
{
    FriendsMethods::Outcome outcome;
    outcome.isFault = true;
    outcome.faultCode = FriendsFault::MalformedRequest;
    outcome.faultString = fault;
    return outcome;
}

std::shared_ptr<const std::string> shared(const QByteArray &bytes)
{
    // The bytes are copied into a shared std::string, the form a Reply carries.
    return std::make_shared<const std::string>(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

QByteArray FriendsMethods::answer(const QByteArray &request, const QString &address)
{
    // This path always gives an uncompressed document, and every method goes through run.
    const DecodedCall call = decodedCall(request);
    if (!call.fault.isEmpty())
        return responseDocument(malformed(call.fault));
    return responseDocument(run(call.request.methodName, call.request.params, address));
}

FriendsMethods::Reply FriendsMethods::reply(const QByteArray &request, const QString &address, bool takesGzip)
{
    const DecodedCall call = decodedCall(request);
    if (!call.fault.isEmpty())
        return { shared(responseDocument(malformed(call.fault))) };
    const FriendsProtocol::Signature *signature = FriendsProtocol::find(call.request.methodName);
    // Only an AllStatus call from a client that takes gzip uses the kept answers. Other methods,
    // and unknown names, go to run, which reports the unknown method.
    if (!takesGzip || !signature || signature->method != FriendsProtocol::Method::AllStatus)
        return { shared(responseDocument(run(call.request.methodName, call.request.params, address))) };
    std::shared_ptr<const ReadyAnswers::Answer> ready;
    // guarded maps faults as run does. The lambda's empty QVariant only fits guarded's signature;
    // the answer comes out through ready.
    const Outcome outcome = guarded([&] {
        ready = readyAllStatus(call.request.params, address);
        return QVariant();
    });
    if (outcome.isFault)
        return { shared(responseDocument(outcome)) };
    // On success ready is never null; gzipped says whether body is compressed.
    return { ready->body, ready->gzipped };
}

std::optional<FriendsMethods::Reply> FriendsMethods::replyAtOnce(const QByteArray &request, bool takesGzip)
{
    // A poll is a name and a password: a larger call (a characters list, say) is not decoded on
    // the I/O thread only to be decoded again on the pool.
    constexpr qsizetype largestPoll = 4096;
    // This route declines when the client takes no gzip, the body is over 4096 bytes, or reading
    // the store would wait. Every decline leaves the work to the full call.
    if (!takesGzip || request.size() > largestPoll || !m_store->readsWithoutWaiting())
        return std::nullopt;
    const DecodedCall call = decodedCall(request);
    const FriendsProtocol::Signature *signature = FriendsProtocol::find(call.request.methodName);
    // matches confirms the parameter count and types, so params.at(0) and at(1) exist below.
    if (!call.fault.isEmpty() || !signature || signature->method != FriendsProtocol::Method::AllStatus
        || !matches(*signature, call.request.params))
        return std::nullopt;
    const qint64 at = now();
    // Only remembered, current credentials qualify. This route never hashes, so unknown or aged
    // credentials fall back to the full call.
    const std::optional<qint64> account = m_credentials.rememberedAccount(
        call.request.params.at(0).toString(), call.request.params.at(1).toString(), at);
    // When a last-seen write is due, the full call's noteSeen does it, not the I/O thread.
    if (!account || !noteSeenUnlessWriteDue(*account, at))
        return std::nullopt;
    try {
        if (const auto kept = keptAllStatus(*account, at))
            return Reply { kept->body, kept->gzipped };
    } catch (const StoreError &) {
        // Answered, with the fault, by the full call.
    }
    return std::nullopt;
}

FriendsMethods::Outcome FriendsMethods::call(const QString &method, const QVariantList &params, const QString &address)
{
    Outcome outcome = run(method, params, address);
    // Only results that dispatch returned already encoded as XML need converting; faults and plain
    // values go back as they are.
    if (outcome.isFault || outcome.result.metaType() != QMetaType::fromType<XmlRpcEncodedValue>())
        return outcome;
    QByteArray document;
    QString error;
    XmlRpcEncoder::encodeResponse(outcome.result, &document, &error);
    // Encoding and decoding again turns the prepared XML into plain QVariant lists and maps.
    outcome.result = XmlRpcDecoder::decodeResponse(document).result;
    return outcome;
}

FriendsMethods::Outcome FriendsMethods::run(const QString &method, const QVariantList &params, const QString &address)
{
    return guarded([&] { return dispatch(method, params, address); });
}

FriendsMethods::Outcome FriendsMethods::guarded(const std::function<QVariant()> &work)
{
    Outcome outcome;
    try {
        // Exceptions other than the three caught below propagate to the caller.
        outcome.result = work();
        return outcome;
    } catch (const FriendsFault &fault) {
        outcome.faultCode = fault.code;
        outcome.faultString = fault.text;
    } catch (const StoreError &error) {
        qCCritical(lcServer).noquote() << "friends store failed:" << QString::fromLocal8Bit(error.what());
        outcome.faultCode = FriendsFault::Unavailable;
        outcome.faultString = QStringLiteral("The friends service cannot reach its records just now; try again later.");
    } catch (const std::bad_alloc &) {
        qCCritical(lcServer) << "friends call ran out of memory";
        outcome.faultCode = FriendsFault::Unavailable;
        outcome.faultString = QStringLiteral("The friends service is overloaded just now; try again later.");
    }
    outcome.isFault = true;
    return outcome;
}

qint64 FriendsMethods::signIn(const QString &name, const QString &password, const QString &address)
{
    // waited is set only when this caller waited on another caller's check; its tokens are then
    // given back below.
    bool waited = false;
    const auto verified = m_credentials.verifiedAccount(
        name, password, now(),
        [&]() -> std::optional<CredentialCache::Verified> {
            // Limited before the hash is paid for; a remembered credential never gets here.
            const std::string nameKey = FriendsStore::foldedName(name).toStdString();
            const std::string addressKey = address.toStdString();
            takeTokens({ { &m_accountSignIns, nameKey }, { &m_addressSignIns, addressKey } },
                QStringLiteral("sign-in attempts"));
            const auto account = m_store->account(name);
            // The account is read before the pass is taken, so a hashing slot is held for the hash
            // and not for the store read.
            const HashingGate::Pass pass = enterHashing();
            if (!account) {
                // An unknown name still runs one verification against the decoy hash, so its
                // answer takes as long as a wrong password.
                m_hasher.verify(decoyHash(), password);
                return std::nullopt;
            }
            if (!m_hasher.verify(account->passwordHash, password))
                return std::nullopt;
            CredentialCache::Verified verified { account->id, account->passwordHash };
            // An outdated hash is replaced while the password is at hand. The cache keeps the new
            // hash, so a later aged check against stored() matches it.
            if (m_hasher.needsRehash(account->passwordHash)) {
                verified.passwordHash = m_hasher.hash(password);
                m_store->setPasswordHash(account->id, verified.passwordHash);
            }
            const double at = bucketTime();
            // A correct sign-in returns its tokens, so only wrong attempts use up the allowance.
            m_accountSignIns.giveBack(nameKey, at);
            if (!addressKey.empty())
                m_addressSignIns.giveBack(addressKey, at);
            return verified;
        },
        [&]() -> std::optional<CredentialCache::Verified> {
            // This only reads the store: no tokens and no hash are spent.
            const auto account = m_store->account(name);
            if (!account)
                return std::nullopt;
            return CredentialCache::Verified { account->id, account->passwordHash };
        },
        // The same credentials sent many times at once wait for one check: such waits are
        // limited like the check, and count among the callers waiting for hashing.
        [&]() -> std::shared_ptr<void> {
            takeTokens({ { &m_accountSignIns, FriendsStore::foldedName(name).toStdString() },
                           { &m_addressSignIns, address.toStdString() } },
                QStringLiteral("sign-in attempts"));
            waited = true;
            // enterWaiting fails when the waiting room is full; that wait is refused as busy.
            if (!m_hashing.enterWaiting())
                throw FriendsFault { FriendsFault::Unavailable,
                    QStringLiteral("The friends service is busy checking passwords; try again in a moment.") };
            // The shared_ptr owns nothing. Its deleter only calls leaveWaiting when the cache
            // drops the pointer after the wait, so each admitted wait is undone once.
            return std::shared_ptr<void>(static_cast<void *>(&m_hashing), [this](void *) { m_hashing.leaveWaiting(); });
        });
    if (!verified)
        throw FriendsFault { FriendsFault::WrongCredentials, QStringLiteral("Wrong user name or password.") };
    // The tokens taken in admitWait come back only after the shared check succeeded; a failed
    // check threw above and keeps them.
    if (waited) {
        const double at = bucketTime();
        m_accountSignIns.giveBack(FriendsStore::foldedName(name).toStdString(), at);
        // An empty address was never taken from, because takeTokens skips empty keys.
        if (!address.isEmpty())
            m_addressSignIns.giveBack(address.toStdString(), at);
    }
    return *verified;
}

void FriendsMethods::writePendingSeen()
{
    QHash<qint64, qint64> due;
    {
        std::lock_guard lock(m_seenMutex);
        // The swap empties the pending map under the lock, and the write happens outside it.
        // m_lastSeenWrite is left as it was.
        due.swap(m_pendingSeen);
    }
    if (!due.isEmpty())
        m_store->markSeen(due);
}

bool FriendsMethods::noteSeenUnlessWriteDue(qint64 account, qint64 at)
{
    std::lock_guard lock(m_seenMutex);
    // Returning false records nothing, so the caller takes the full path, whose noteSeen records
    // the time and writes.
    if (at - m_lastSeenWrite >= seenWriteInterval())
        return false;
    m_pendingSeen.insert(account, at);
    return true;
}

void FriendsMethods::noteSeen(qint64 account, qint64 at)
{
    QHash<qint64, qint64> due;
    {
        std::lock_guard lock(m_seenMutex);
        m_pendingSeen.insert(account, at);
        // Before the interval has passed, the time waits in the map, and a later poll by the same
        // account replaces it.
        if (at - m_lastSeenWrite < seenWriteInterval())
            return;
        due.swap(m_pendingSeen);
        // m_lastSeenWrite moves before the write, so even a failed write is not retried until
        // another interval has passed.
        m_lastSeenWrite = at;
    }
    // Last-seen times ride along on whichever call comes next: a store that cannot take them
    // (a full disk, a database away) must not fail that player's own call, and the times are
    // kept for the next write instead of being dropped.
    try {
        m_store->markSeen(due);
    } catch (const StoreError &error) {
        qCWarning(lcServer).noquote() << "when players were last heard from is kept for the next write:"
                                      << QString::fromLocal8Bit(error.what());
        std::lock_guard lock(m_seenMutex);
        for (auto seen = due.cbegin(); seen != due.cend(); ++seen) {
            // The later of the failed batch's time and any time noted since then is kept. value()
            // gives 0 for an absent account, so that account's time is restored.
            if (m_pendingSeen.value(seen.key()) < seen.value())
                m_pendingSeen.insert(seen.key(), seen.value());
        }
    }
}

template <class Row> std::vector<qint64> FriendsMethods::lastSeenOf(const QList<Row> &rows)
{
    std::vector<qint64> lastSeen;
    lastSeen.reserve(std::size_t(rows.size()));
    std::lock_guard lock(m_seenMutex);
    for (const Row &row : rows)
        lastSeen.push_back(std::max(row.lastSeen, m_pendingSeen.value(row.id)));
    return lastSeen;
}

QVariant FriendsMethods::encodedUsers(const QList<FriendsStore::User> &users, qint64 at, qint64 viewer, int limit,
    std::vector<ReadyAnswers::Friend> *madeFrom)
{
    const std::vector<qint64> lastSeen = lastSeenOf(users);
    const QList<QByteArray> characters = encodedCharacters(users);
    // This is the characters budget for one answer.
    qsizetype charactersLeft = m_settings.answerCharactersBytes;
    bool cut = false;
    // Written straight into bytes, in the form the encoder gives a list of structs with sorted
    // members: a poll answers 50 of these, and the generic path spends most of a call on them.
    QByteArray xml;
    // The 640 bytes per user only size the reservation; longer entries still grow the array.
    xml.reserve(users.size() * 640 + 32);
    xml.append("<array><data>");
    int written = 0;
    for (qsizetype i = 0; i < users.size(); ++i) {
        const FriendsStore::User &user = users[i];
        // The viewer is skipped, so a search never lists the searcher. A limit of -1 means no
        // limit, and skipped users do not count toward it.
        if (user.id == viewer || (limit >= 0 && written == limit))
            continue;
        ++written;
        const bool heard = heardFrom(lastSeen[std::size_t(i)], at);
        // Presence shows only to a mutual friend heard from recently; otherwise the status is 0
        // and the current character is nil.
        const bool visible = user.mutual && heard;
        if (madeFrom)
            madeFrom->push_back({ user.id, user.revision, user.mutual, heard });
        // The members in the sorted order the encoder gives a struct's members.
        xml.append("<value><struct>");
        xml.append(kChildrenStart);
        // A player's characters, like their presence, are for the friends they added back.
        const bool shown = user.mutual && characters[i].size() <= charactersLeft;
        cut = cut || (user.mutual && !shown);
        if (shown)
            charactersLeft -= characters[i].size();
        xml.append(shown ? characters[i] : QByteArrayLiteral("<array><data></data></array>"));
        xml.append("</value></member>");
        xml.append(kCurrentCharStart);
        if (visible && !user.currentCharacter.isEmpty()) {
            xml.append("<string>");
            XmlRpcEncoder::appendText(xml, user.currentCharacter);
            xml.append("</string>");
        } else {
            xml.append("<nil/>");
        }
        xml.append("</value></member>");
        xml.append(kIdStart);
        xml.append("<string>");
        xml.append(QByteArray::number(user.id));
        xml.append("</string></value></member>");
        xml.append(kNameStart);
        xml.append("<string>");
        XmlRpcEncoder::appendText(xml, user.name);
        xml.append("</string></value></member>");
        xml.append(kStatusStart);
        xml.append("<int>");
        xml.append(QByteArray::number(visible ? user.status : 0));
        xml.append("</int></value></member></struct></value>");
    }
    xml.append("</data></array>");
    if (cut)
        qCWarning(lcServer) << "friends answer left characters out: more than" << m_settings.answerCharactersBytes
                            << "bytes of them";
    // call() recognises this type and decodes it back to plain values.
    return QVariant::fromValue(XmlRpcEncodedValue { xml });
}

std::shared_ptr<const ReadyAnswers::Answer> FriendsMethods::readyAllStatus(
    const QVariantList &params, const QString &address)
{
    // Parameters are checked before params.at(0) and at(1) are read.
    checkParameters(FriendsProtocol::signature(FriendsProtocol::Method::AllStatus), params);
    const qint64 account = signIn(params.at(0).toString(), params.at(1).toString(), address);
    const qint64 at = now();
    // The poll is noted whether the answer turns out to be kept or rebuilt.
    noteSeen(account, at);

    if (auto kept = keptAllStatus(account, at))
        return kept;

    auto made = std::make_shared<ReadyAnswers::Answer>();
    Outcome outcome;
    // A viewer of 0 and a limit of -1 write every friend.
    outcome.result = encodedUsers(m_store->friendsOf(account), at, 0, -1, &made->madeFrom);
    const QByteArray document = responseDocument(outcome);
    std::string gzip
        = ContentCoding::gzippedIfSmaller(std::string_view(document.constData(), std::size_t(document.size())));
    made->gzipped = !gzip.empty();
    made->body = made->gzipped ? std::make_shared<const std::string>(std::move(gzip)) : shared(document);
    // The answer is stored per account, replacing any earlier one.
    m_ready.keep(account, made);
    return made;
}

std::shared_ptr<const ReadyAnswers::Answer> FriendsMethods::keptAllStatus(qint64 account, qint64 at)
{
    auto kept = m_ready.find(account);
    if (!kept)
        return nullptr;
    // The friend states are read fresh each time, and their last-seen times are merged with the
    // pending ones.
    const QList<FriendsStore::FriendState> friends = m_store->friendStates(account);
    const std::vector<qint64> lastSeen = lastSeenOf(friends);
    // A friend added or removed changes the count, and a changed count forces a rebuild.
    if (std::size_t(friends.size()) != kept->madeFrom.size())
        return nullptr;
    for (std::size_t i = 0; i < kept->madeFrom.size(); ++i) {
        const ReadyAnswers::Friend &then = kept->madeFrom[i];
        const FriendsStore::FriendState &current = friends[qsizetype(i)];
        // Whether a friend who is not mutual was heard from shows nowhere in the answer.
        if (then.id != current.id || then.revision != current.revision
            || (then.mutual && then.heardFrom != heardFrom(lastSeen[i], at)))
            return nullptr;
    }
    return kept;
}

QList<QByteArray> FriendsMethods::encodedCharacters(const QList<FriendsStore::User> &users)
{
    QList<QByteArray> encoded(users.size());
    std::vector<qsizetype> missing;
    {
        std::lock_guard lock(m_charactersMutex);
        for (qsizetype i = 0; i < users.size(); ++i) {
            // Only mutual users' characters are shown, so the other entries stay empty and are
            // never looked up.
            if (!users[i].mutual)
                continue;
            const auto known = m_characters.constFind(users[i].id);
            // A cached entry is used only when its JSON equals the stored JSON, so edited
            // characters are encoded again.
            if (known != m_characters.cend() && known->first == users[i].charactersJson)
                encoded[i] = known->second;
            else
                missing.push_back(i);
        }
    }
    // Encoding happens outside the lock; the cache is updated under it afterwards.
    for (const qsizetype i : missing) {
        QByteArray xml("<array><data>");
        for (const QVariant &character : charactersFrom(users[i].charactersJson)) {
            const QVariantMap record = character.toMap();
            xml.append("<value><struct>");
            xml.append(kCharacterNameStart);
            xml.append("<string>");
            XmlRpcEncoder::appendText(xml,
                QStringLiteral("%1 on %2")
                    .arg(record.value(kCharacterName).toString(), record.value(kCharacterServer).toString()));
            xml.append("</string></value></member></struct></value>");
        }
        xml.append("</data></array>");
        encoded[i] = xml;
    }
    if (!missing.empty()) {
        const auto cost = [](const std::pair<QString, QByteArray> &entry) {
            // The cost counts the JSON at two bytes per QChar plus the encoded bytes.
            return entry.first.size() * qsizetype(sizeof(QChar)) + entry.second.size();
        };
        std::lock_guard lock(m_charactersMutex);
        for (const qsizetype i : missing) {
            std::pair<QString, QByteArray> entry { users[i].charactersJson, encoded[i] };
            // With characterCacheBytes at 1,600,000, an entry costing over 100,000 is never
            // cached.
            if (cost(entry) > m_settings.characterCacheBytes / 16)
                continue;
            // Going over the budget clears the whole cache rather than evicting single entries.
            if (m_charactersBytes + cost(entry) > m_settings.characterCacheBytes) {
                m_characters.clear();
                m_charactersBytes = 0;
            }
            const auto previous = m_characters.constFind(users[i].id);
            if (previous != m_characters.cend())
                m_charactersBytes -= cost(*previous);
            m_charactersBytes += cost(entry);
            m_characters.insert(users[i].id, std::move(entry));
        }
    }
    return encoded;
}

QVariant FriendsMethods::dispatch(const QString &method, const QVariantList &params, const QString &address)
{
    using Method = FriendsProtocol::Method;
    const FriendsProtocol::Signature *signature = FriendsProtocol::find(method);
    // The method name is cut to 64 characters in the fault text.
    if (!signature)
        throw FriendsFault { FriendsFault::UnknownMethod,
            QStringLiteral("There is no method %1.").arg(method.left(64)) };
    // After this check the parameters match in number and type; every method reads its first two
    // as name and password.
    checkParameters(*signature, params);
    const QString name = params.at(0).toString();
    const QString password = params.at(1).toString();

    if (signature->method == Method::CreateUser) {
        // CreateUser is the only method that does not sign in.
        checkUserName(name);
        // Accounts made before the minimum keep signing in with what they have.
        if (password.size() < Settings::minimumPasswordLength || password.size() > 1024)
            invalid(QStringLiteral("A password has %1 to 1024 characters.").arg(Settings::minimumPasswordLength));
        const QString email = params.at(2).toString();
        // The e-mail is checked only for length and control characters, and it may be empty.
        if (email.size() > 254 || hasControlCharacters(email))
            invalid(QStringLiteral("That e-mail address cannot be right."));
        // New accounts are limited per address before the hash is paid for.
        takeTokens({ { &m_addressAccounts, address.toStdString() } }, QStringLiteral("new accounts from your address"));
        const QString hash = [&] {
            // The pass lives only inside this lambda, so it covers the hash and not the store
            // write.
            const HashingGate::Pass pass = enterHashing();
            return m_hasher.hash(password);
        }();
        const auto created = m_store->createAccount(name, email, hash, now());
        // createAccount giving nullopt is read as the name being taken.
        if (!created)
            throw FriendsFault { FriendsFault::NameTaken, QStringLiteral("The user name %1 is taken.").arg(name) };
        qCInfo(lcServer).noquote() << "friends account" << *created << "created";
        return true;
    }

    // Every other method signs in first.
    const qint64 account = signIn(name, password, address);
    const qint64 at = now();
    if (signature->method == Method::UpdateStatus) {
        const int status = params.at(2).toInt();
        if (status < 0 || status > 255)
            invalid(QStringLiteral("A status is a number from 0 to 255."));
        // setStatus receives the time itself, and noteSeen is not called on this path.
        m_store->setStatus(account, status, at);
        return true;
    }
    noteSeen(account, at);

    if (signature->method == Method::AllStatus)
        return encodedUsers(m_store->friendsOf(account), at, 0, -1);
    if (signature->method == Method::GetCharacters)
        return charactersFrom(m_store->characters(account));
    if (signature->method == Method::Search) {
        const QString text = params.at(2).toString();
        if (text.size() > 64)
            invalid(QStringLiteral("Search for at most 64 characters."));
        const QString folded = FriendsStore::foldedName(text);
        // A text that is empty or only whitespace once folded is refused here.
        if (folded.trimmed().isEmpty())
            invalid(QStringLiteral("Search for at least %1 characters of a user name.").arg(minSearchLength));
        // Searches are limited per account, keyed by the id as a decimal string, and per address.
        takeTokens({ { &m_accountSearches, QString::number(account).toStdString() },
                       { &m_addressSearches, address.toStdString() } },
            QStringLiteral("searches"));
        // Shorter than that, only the account of exactly that name is found (names of one or two
        // letters exist): it sorts first among the names it begins.
        if (folded.size() < minSearchLength) {
            // Only the first result is fetched, and it is kept only when its folded name equals
            // the folded text.
            QList<FriendsStore::User> exact = m_store->searchUsers(account, text, 1);
            exact.removeIf(
                [&](const FriendsStore::User &user) { return FriendsStore::foldedName(user.name) != folded; });
            return encodedUsers(exact, at, account, maxSearchResults);
        }
        // One extra result is fetched: if the searcher is among them, encodedUsers skips them and
        // still writes maxSearchResults.
        return encodedUsers(m_store->searchUsers(account, text, maxSearchResults + 1), at, account, maxSearchResults);
    }
    if (signature->method == Method::UpdateFriends) {
        const QVariantList ids = params.at(2).toList();
        // At most 1000 ids are accepted; each is taken as given through toLongLong.
        if (ids.size() > 1000)
            invalid(QStringLiteral("A friends list holds at most 1000 friends."));
        QList<qint64> friends;
        for (const QVariant &id : ids)
            friends.append(id.toLongLong());
        m_store->setFriends(account, friends);
        return true;
    }
    if (signature->method == Method::UpdateCharacters) {
        const QVariantList characters = params.at(2).toList();
        if (characters.size() > 200)
            invalid(QStringLiteral("Keep at most 200 characters."));
        for (const QVariant &character : characters) {
            const QVariantMap record = character.toMap();
            // The typeId check wants actual strings, so a number sent as a name is refused rather
            // than converted.
            if (record.value(kCharacterName).typeId() != QMetaType::QString
                || record.value(kCharacterServer).typeId() != QMetaType::QString)
                invalid(QStringLiteral("Each character has a name and a server, both strings."));
            const QString characterName = record.value(kCharacterName).toString();
            const QString realm = record.value(kCharacterServer).toString();
            // Empty cells are a row the player is still filling in: the client uploads after each edit.
            if (characterName.size() > maxCharacterNameLength
                || !std::all_of(characterName.cbegin(), characterName.cend(), [](QChar c) { return c.isLetter(); }))
                invalid(QStringLiteral("A character name has at most %1 letters.").arg(maxCharacterNameLength));
            if (realm.size() > maxRealmNameLength || hasControlCharacters(realm) || realm.contains(QLatin1Char('<'))
                || realm.contains(QLatin1Char('&')))
                invalid(QStringLiteral("A realm name has at most %1 characters, without control characters, < or &.")
                            .arg(maxRealmNameLength));
        }
        // Characters are stored as compact JSON, the text that encodedCharacters later compares
        // and charactersFrom parses.
        const QByteArray json = QJsonDocument(QJsonArray::fromVariantList(characters)).toJson(QJsonDocument::Compact);
        // The 64 KiB limit applies to the serialised text, since 200 records with long realm names
        // can still grow large.
        if (json.size() > 64 * 1024)
            invalid(QStringLiteral("The characters take too much room."));
        m_store->setCharacters(account, QString::fromUtf8(json));
        return true;
    }
    // Method::SetCurrentCharacter
    const QString title = params.at(2).toString();
    if (title.size() > 200 || hasControlCharacters(title))
        invalid(QStringLiteral("A character title has at most 200 characters."));
    // An empty title is stored as a null QString.
    m_store->setCurrentCharacter(account, title.isEmpty() ? QString() : title);
    return true;
}
