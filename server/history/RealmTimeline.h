#pragma once

#include "server/history/HistoryStore.h"

#include <QList>
#include <array>

// A realm's load over a window of time, told from the store's rows: known only inside the
// region's spans, unknown elsewhere and where the feed did not list it.
namespace RealmTimeline {

constexpr int kUnknown = -1;

struct Interval {
    qint64 from = 0;
    qint64 to = 0;
    int load = kUnknown; // Load::Code, or kUnknown

    bool operator==(const Interval &) const = default;
};

// Back to back from `from` to `to`, neighbours never of the same load.
QList<Interval> intervals(
    const QList<HistoryStore::Change> &changes, const QList<HistoryStore::Span> &spans, qint64 from, qint64 to);

// Hours of the week from Monday 00:00 UTC.
constexpr int kHoursPerWeek = 7 * 24;

struct Summary {
    qint64 known = 0; // seconds with a known load
    std::array<qint64, 5> atLoad {}; // seconds at each load code; [0] is the time down
    std::array<qint64, kHoursPerWeek> knownInHour {};
    std::array<qint64, kHoursPerWeek> queuedInHour {};

    // The share of the known time in that hour of the week that the realm was queued.
    double queuedShare(int hourOfWeek) const;
    // The hours of the week it was queued in most often, most first; only hours it was queued in.
    QList<int> usuallyQueued(int count) const;
};

Summary summarize(const QList<Interval> &intervals);

// Monday 0 .. Sunday 6, in UTC.
int weekday(qint64 time);

} // namespace RealmTimeline
