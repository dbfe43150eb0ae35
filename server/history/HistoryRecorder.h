#pragma once

#include "server/history/HistoryStore.h"
#include "server/history/RegionPoll.h"

#include <QHash>
#include <atomic>
#include <optional>

// Turns a region's successive polls into the store's change log: a row only for a realm whose
// load differs from its latest row, and one span per stretch of polls that follow each other
// closely. What the store holds is read back once, so a restarted server goes on where the last
// one stopped: an unchanged realm writes nothing, and the time between the two runs stays
// outside every span. One thread records; any thread may read version().
class HistoryRecorder {
public:
    // Polls further apart than this leave a gap between them: the poll interval with room for one
    // failed poll and a slow API.
    static constexpr qint64 kContinuitySeconds = 150;
    // Beyond this a feed is taken to be wrong rather than a region.
    static constexpr int kMostRealms = 5000;

    HistoryRecorder(HistoryStore &store, QString region);

    // False when nothing was written: a poll no newer than the last one (the same document seen
    // again, a clock set back) or a store that failed (logged; the next poll reads the store
    // afresh).
    bool record(const RegionPoll &poll);
    // Something else wrote the region's history (the demo's week): read the store afresh before
    // the next poll, and let caches know.
    void storeChanged();
    // Grows with every poll written, for caches of what is made from the history.
    quint64 version() const { return m_version.load(std::memory_order_acquire); }
    const QString &region() const { return m_region; }

private:
    // No change recorded yet for a realm the store knows.
    static constexpr int kNoRow = -2;
    struct Known {
        qint64 id = 0;
        QString group;
        QString type;
        int position = 0;
        int load = kNoRow;
    };

    void readStore();
    void write(const RegionPoll &poll);

    HistoryStore &m_store;
    const QString m_region;
    bool m_read = false;
    QHash<QString, Known> m_known;
    std::optional<HistoryStore::Span> m_span;
    std::atomic<quint64> m_version { 0 };
};
