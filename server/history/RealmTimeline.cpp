/*
 * Turns a realm's load changes, and the spans when the region was being polled, into a gapless run
 * of intervals over from to to. Time outside every span, and any load outside Load::Down to
 * Load::Queued, becomes kUnknown. summarize totals the known time per load and per hour of the
 * week. Summary then ranks the hours by their queued share.
 */
#include "server/history/RealmTimeline.h"

#include "core/Load.h"

#include <algorithm>
#include <numeric>

namespace RealmTimeline {

namespace {

constexpr qint64 kDay = 86400;
constexpr qint64 kHour = 3600;

int known(int load)
{
    return load >= Load::Down && load <= Load::Queued ? load : kUnknown;
}

void append(QList<Interval> &out, qint64 from, qint64 to, int load)
{
    if (to <= from)
        return;
    // Touching intervals with the same load are joined: (0, 10, load 2) followed by 10..20 at load
    // 2 becomes (0, 20, load 2).
    if (!out.isEmpty() && out.last().load == load && out.last().to == from) {
        out.last().to = to;
        return;
    }
    out.append({ from, to, load });
}

qint64 floorDiv(qint64 a, qint64 b)
{
    // Rounds toward negative infinity, so floorDiv(-1, 3600) is -1, not 0, and times before 1970
    // fall into the right hour.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

// Day 0 gets 3, so 0 is Monday: day 4 gives (4 + 3) % 7 = 0.
int weekday(qint64 time)
{
    // 1970-01-01 was a Thursday.
    return int((floorDiv(time, kDay) + 3) % 7 + 7) % 7;
}

QList<Interval> intervals(
    const QList<HistoryStore::Change> &changes, const QList<HistoryStore::Span> &spans, qint64 from, qint64 to)
{
    QList<Interval> out;
    qint64 cursor = from;
    qsizetype next = 0; // the first change not yet in effect
    int load = kUnknown;
    const auto advanceTo = [&](qint64 time) {
        while (next < changes.size() && changes.at(next).time <= time)
            load = known(changes.at(next++).load);
    };
    for (const HistoryStore::Span &span : spans) {
        // Clamping to cursor keeps overlapping spans from covering the same time twice.
        const qint64 start = std::max({ span.start, from, cursor });
        const qint64 end = std::min(span.until, to);
        if (end <= start)
            continue;
        append(out, cursor, start, kUnknown);
        // load becomes that of the last change at or before start, including changes that fall
        // before the window.
        advanceTo(start);
        qint64 at = start;
        while (next < changes.size() && changes.at(next).time <= end) {
            append(out, at, changes.at(next).time, load);
            at = changes.at(next).time;
            advanceTo(at);
        }
        append(out, at, end, load);
        cursor = end;
    }
    // Time after the last span up to to is unknown.
    append(out, cursor, to, kUnknown);
    return out;
}

double Summary::queuedShare(int hourOfWeek) const
{
    const qint64 seen = knownInHour.at(hourOfWeek);
    return seen > 0 ? double(queuedInHour.at(hourOfWeek)) / double(seen) : 0.0;
}

QList<int> Summary::usuallyQueued(int count) const
{
    std::array<int, kHoursPerWeek> hours {};
    std::iota(hours.begin(), hours.end(), 0);
    // stable_sort keeps the lower hour first when two shares are equal.
    std::stable_sort(hours.begin(), hours.end(), [this](int a, int b) { return queuedShare(a) > queuedShare(b); });
    QList<int> out;
    for (int hour : hours) {
        // Hours are sorted by share, so once one has no queued time, none after it has any.
        if (out.size() >= count || queuedInHour.at(hour) == 0)
            break;
        out.append(hour);
    }
    return out;
}

Summary summarize(const QList<Interval> &intervals)
{
    Summary summary;
    for (const Interval &interval : intervals) {
        if (interval.load == kUnknown)
            continue;
        const qint64 length = interval.to - interval.from;
        summary.known += length;
        summary.atLoad.at(interval.load) += length;
        // Cut at each hour so every hour of the week gets its own share.
        for (qint64 at = interval.from; at < interval.to;) {
            const qint64 hourStart = floorDiv(at, kHour) * kHour;
            const qint64 until = std::min(interval.to, hourStart + kHour);
            // For at = 90000, the day is 1 and weekday 4, and the hour is 25 % 24 = 1, giving 4 *
            // 24 + 1 = 97.
            const int hourOfWeek = weekday(at) * 24 + int(floorDiv(at, kHour) % 24 + 24) % 24;
            summary.knownInHour.at(hourOfWeek) += until - at;
            if (interval.load == Load::Queued)
                summary.queuedInHour.at(hourOfWeek) += until - at;
            at = until;
        }
    }
    return summary;
}

} // namespace RealmTimeline
