/*
 * Keeps one Entry per account in m_entries, filled by asynchronous QtKeychain jobs. load marks the
 * entry as reading and starts a read; readFinished records Present, Absent or Failed and emits
 * loaded. add and change go through write, which sets the memory copy at once and starts a write
 * job; writeFinished logs any failure and emits written. When a read and a write overlap, the
 * reading and writtenDuringRead flags make the newer password the one kept.
 */
#include "platform/FriendsKeychain.h"

#include <QLoggingCategory>
#include <qt6keychain/keychain.h>

#include <utility>

// Its lines belong to the friends log, under that log's category name.
Q_LOGGING_CATEGORY(lcFriendsKeychain, "tarnwick.friends")

const QString FriendsKeychain::kService = QStringLiteral("Tarnwick");

FriendsKeychain::FriendsKeychain(QObject *parent)
    : FriendsKeychain(kService, parent)
{
}

FriendsKeychain::FriendsKeychain(const QString &service, QObject *parent)
    : QObject(parent)
    , m_service(service)
{
}

FriendsKeychain::~FriendsKeychain() = default;

void FriendsKeychain::load(const QString &account)
{
    if (account.isEmpty())
        return;
    // operator[] creates an Unknown entry on first use. A second load while a read is under way is
    // ignored, but after a finished read, even a failed one, load reads again.
    Entry &entry = m_entries[account];
    if (entry.reading)
        return;
    entry.reading = true;
    // Jobs have no parent: the store's answer may come after this object is gone, and a job must
    // outlive its request (it deletes itself when it finishes).
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(account);
    // With this as the context, the handler is not called once this object is gone, while the
    // auto-deleting job still finishes on its own.
    connect(job, &QKeychain::Job::finished, this,
        [this, account](QKeychain::Job *finished) { readFinished(account, finished); });
    job->start();
}

void FriendsKeychain::readFinished(const QString &account, QKeychain::Job *job)
{
    Entry &entry = m_entries[account];
    entry.reading = false;
    // Example: load(a), then add(a, p) before the read returns. The entry is Present with p and
    // writtenDuringRead is true, so whatever the read brings, even EntryNotFound, is discarded
    // here and only loaded is emitted.
    if (std::exchange(entry.writtenDuringRead, false)) {
        emit loaded(account);
        return;
    }
    const auto *read = static_cast<QKeychain::ReadPasswordJob *>(job);
    switch (read->error()) {
    case QKeychain::NoError:
        entry.state = ItemState::Present;
        entry.password = read->textData();
        break;
    case QKeychain::EntryNotFound:
        entry.state = ItemState::Absent;
        entry.password.clear();
        break;
    default:
        entry.state = ItemState::Failed;
        entry.password.clear();
        qCWarning(lcFriendsKeychain).noquote()
            << QStringLiteral("Keychain: could not read the password of %1: %2").arg(account, read->errorString());
        break;
    }
    emit loaded(account);
}

bool FriendsKeychain::isLoaded(const QString &account) const
{
    const auto found = m_entries.constFind(account);
    // A read under way counts as not loaded, even when a write has already set the state.
    return found != m_entries.constEnd() && found->state != ItemState::Unknown && !found->reading;
}

QString FriendsKeychain::password(const QString &account) const
{
    // value() returns a default Entry for an unknown account, so the result is an empty password
    // and no entry is added.
    return m_entries.value(account).password;
}

bool FriendsKeychain::hasItem(const QString &account) const
{
    return m_entries.value(account).state == ItemState::Present;
}

bool FriendsKeychain::isKnownAbsent(const QString &account) const
{
    const auto found = m_entries.constFind(account);
    return found != m_entries.constEnd() && found->state == ItemState::Absent && !found->reading;
}

bool FriendsKeychain::hasFailed(const QString &account) const
{
    const auto found = m_entries.constFind(account);
    return found != m_entries.constEnd() && found->state == ItemState::Failed && !found->reading;
}

bool FriendsKeychain::add(const QString &account, const QString &password)
{
    // Absent, Failed and Unknown accounts may all be added; only a Present one refuses.
    if (account.isEmpty() || hasItem(account))
        return false;
    write(account, password);
    return true;
}

bool FriendsKeychain::change(const QString &account, const QString &password)
{
    if (!hasItem(account))
        return false;
    write(account, password);
    return true;
}

void FriendsKeychain::write(const QString &account, const QString &password)
{
    // The memory copy is what requests use; it must not wait for the store.
    Entry &entry = m_entries[account];
    entry.state = ItemState::Present;
    entry.password = password;
    // The flag is true only when this write lands while a read is under way; readFinished clears
    // it.
    entry.writtenDuringRead = entry.reading;
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(account);
    job->setTextData(password);
    connect(job, &QKeychain::Job::finished, this,
        [this, account, password](QKeychain::Job *finished) { writeFinished(account, password, finished); });
    job->start();
}

void FriendsKeychain::writeFinished(const QString &account, const QString &password, QKeychain::Job *job)
{
    const bool ok = job->error() == QKeychain::NoError;
    if (!ok) {
        qCWarning(lcFriendsKeychain).noquote()
            << QStringLiteral("Keychain: could not store the password of %1: %2").arg(account, job->errorString());
        // Keep the memory copy only while it is the latest password given for the account.
        Entry &entry = m_entries[account];
        // Example: change to p1, then to p2, and p1's write fails afterwards. The entry still
        // holds p2 and stays Present. Once an entry is Failed, hasItem is false, so change refuses
        // and add is allowed again.
        if (entry.password == password)
            entry.state = ItemState::Failed;
    }
    emit written(account, ok);
}
