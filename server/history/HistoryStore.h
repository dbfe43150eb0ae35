#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// Where the realm history is kept: a change-based log, one row only when a realm's load code
// changes, and per region the spans of time its polls covered without a gap. A realm's load at a
// moment is its latest change at or before it, and it is known only inside a covered span: a
// restart, a failed poll or a stopped server leaves a hole in the spans rather than a row, so a
// gap reads as unknown and never as a change. Times are seconds since the epoch, UTC. Every call
// may block; a store that cannot reach its database throws StoreError.
class HistoryStore {
public:
    // A load code (Down 0 .. Queued 4), or this: the realm was missing from a poll of its region.
    static constexpr int kMissing = -1;

    struct Realm {
        qint64 id = 0;
        QString name;
        QString group;
        QString type;
        int position = 0; // in the latest feed that listed it
    };
    struct Change {
        qint64 realm = 0;
        qint64 time = 0;
        int load = 0;
    };
    struct Span {
        qint64 start = 0;
        qint64 until = 0;
    };
    // What a recorder needs to go on where the store left off.
    struct Latest {
        QList<Realm> realms;
        QHash<qint64, int> loads; // by realm id, the load of its latest change
        std::optional<Span> span; // the region's latest span
    };
    // The realms of a region (by position) with what is needed to tell their load over a window:
    // the changes inside it and, per realm, the latest one before it.
    struct Window {
        QList<Realm> realms;
        QHash<qint64, QList<Change>> changes; // by realm id, oldest first
        QList<Span> spans; // overlapping the window, oldest first
    };

    virtual ~HistoryStore() = default;

    virtual Latest latest(const QString &region) = 0;
    // Gives each new realm its id.
    virtual void addRealms(const QString &region, QList<Realm> &realms) = 0;
    virtual void updateRealms(const QList<Realm> &realms) = 0;
    // One poll's worth in one transaction: the span it extends or opens (keyed by its start) and
    // the changes it saw.
    virtual void record(const QString &region, const Span &span, const QList<Change> &changes) = 0;
    // realm empty: every realm of the region.
    virtual Window window(const QString &region, qint64 from, qint64 to, const QString &realm = {}) = 0;
    // Forgets what only describes the time before the cutoff; the latest change before it stays,
    // since it tells the load at the cutoff. Answers how many rows went.
    virtual qint64 prune(qint64 before) = 0;
};
