#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <mutex>

// The per-user settings store: one property-list file, read once and written atomically on every
// change. Safe to use from any thread.
class UserDefaults {
public:
    // The store of the running user: $XDG_CONFIG_HOME/tarnwick/tarnwick.plist.
    static UserDefaults &standard();
    static QString standardFilePath();

    explicit UserDefaults(QString filePath);

    QString filePath() const { return m_filePath; }

    bool contains(const QString &key) const;
    QVariant object(const QString &key) const;
    // A number, a boolean or a text holding a number gives that integer; anything else 0.
    qint64 integer(const QString &key) const;
    // The truth value of whatever is stored; absent reads as false.
    bool boolean(const QString &key) const;
    QString string(const QString &key) const;
    QStringList stringList(const QString &key) const;
    QVariantMap snapshot() const;

    // Each change is written to disk before the call returns; false when the file could not be written.
    // A settings file that exists but could not be read is never written; every change then answers false.
    bool setObject(const QString &key, const QVariant &value);
    bool remove(const QString &key);
    // Sets and removes several keys with one write, so a crash leaves either all or none of them.
    // When the file cannot be written nothing changes, in memory either, and the answer is false.
    bool apply(const QVariantMap &values, const QStringList &removals);

    // Reads the file again (for example after another process changed it, or after it became readable).
    void reload();

private:
    void loadLocked();
    bool saveLocked() const;
    void refuseWritesLocked(const QString &reason);

    QString m_filePath;
    mutable std::mutex m_mutex;
    QVariantMap m_values;
    bool m_writesRefused = false;
};
