#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace QKeychain {
class Job;
}

// The friends password as a generic secret of the desktop's secret store (Secret Service or
// KWallet, through QtKeychain), one per service name and account name.
//
// The store answers asynchronously, but every request to the friends service needs the password
// at once. So the password of an account is read ahead (load) and kept in memory; writes update
// the memory copy at once and reach the store in the background. Failures are logged with one
// line that names the account and the store's error, never the password.
class FriendsKeychain : public QObject {
    Q_OBJECT
public:
    static const QString kService;

    explicit FriendsKeychain(QObject *parent = nullptr);
    explicit FriendsKeychain(const QString &service, QObject *parent = nullptr);
    ~FriendsKeychain() override;

    QString service() const { return m_service; }

    // Starts reading the account's item; loaded() follows. A read already under way is not repeated.
    void load(const QString &account);
    // Whether the store's answer for this account has arrived (found, absent or failed).
    bool isLoaded(const QString &account) const;
    // The password kept for the account; empty when there is no item, it is not read yet, or the
    // store failed.
    QString password(const QString &account) const;
    // Whether an item for the account is known to exist.
    bool hasItem(const QString &account) const;
    // Whether the store answered that the account has no item (a failed or pending read is not that).
    bool isKnownAbsent(const QString &account) const;
    // Whether the last read for the account failed (the store did not answer, an unlock was refused);
    // load() asks again.
    bool hasFailed(const QString &account) const;

    // Adds an item; false (and nothing written) when an item for the account is known to exist.
    bool add(const QString &account, const QString &password);
    // Replaces the password of an item known to exist; false when none is known.
    bool change(const QString &account, const QString &password);

signals:
    void loaded(const QString &account);
    // A write reached the store (ok) or failed (logged).
    void written(const QString &account, bool ok);

private:
    enum class ItemState { Unknown, Absent, Present, Failed };
    struct Entry {
        ItemState state = ItemState::Unknown;
        QString password;
        bool reading = false;
        // A write made while a read was under way is newer than what that read will bring.
        bool writtenDuringRead = false;
    };

    void write(const QString &account, const QString &password);
    void readFinished(const QString &account, QKeychain::Job *job);
    void writeFinished(const QString &account, const QString &password, QKeychain::Job *job);

    QString m_service;
    QHash<QString, Entry> m_entries;
};
