/*
 * Renders a region's recorded loads as JSON and as two HTML pages. realmHistories turns the
 * store's window into back-to-back intervals per realm through RealmTimeline, with a now state.
 * json writes the intervals and a summary, regionPage draws one hourly strip per realm grouped by
 * feed group, and realmPage adds totals, a weekday-by-hour heat map and a quarter-hour strip per
 * UTC day. Dates come from epoch seconds through civil() in UTC. htmlEscaped and jsonEscaped
 * escape all text taken from a feed.
 */
#include "server/history/HistoryView.h"

#include "core/Load.h"
#include "core/StatusVocabulary.h"
#include "server/history/HistoryRecorder.h"

#include <QHash>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cstdio>

namespace HistoryView {

namespace {

// The column width of the region page's strips: 7 days give 168 columns.
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 86400;
// Monday first, indexed by RealmTimeline::weekday and by hourOfWeek / 24.
constexpr std::array<const char *, 7> kWeekdays { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };

void appendNumber(std::string &out, qint64 value)
{
    out += std::to_string(value);
}

// Three decimals: 0.25 gives "0.250".
std::string share(double value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string percent(double value)
{
    // A whole percent, rounding a half up: 0.125 gives "13%".
    return std::to_string(qRound(value * 100)) + "%";
}

std::string loadText(int load)
{
    // Callers pass only a known load, 0 to 4.
    return StatusVocabulary::stringForLoad(Load::Code(load)).toStdString();
}

// Days since the epoch to year, month, day (proleptic Gregorian), after H. Hinnant.
void civil(qint64 days, int &year, int &month, int &day)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

qint64 floorDiv(qint64 a, qint64 b)
{
    // Division rounded toward negative infinity: floorDiv(-1, 86400) is -1, so the second before
    // the epoch falls on the day before it, where plain division would give 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// "Mon 12-08"
std::string dayLabel(qint64 time)
{
    int year = 0;
    int month = 0;
    int day = 0;
    civil(floorDiv(time, kDay), year, month, day);
    char text[32];
    // Prints the weekday followed by the year, month and day.
    std::snprintf(text, sizeof text, "%s %04d-%02d-%02d", kWeekdays.at(RealmTimeline::weekday(time)), year, month, day);
    return text;
}

std::string hourLabel(int hourOfWeek)
{
    // hourOfWeek runs from 0 to 167: 26 gives "Tue 02:00–03:00", and 23 gives "Mon 23:00–24:00".
    char text[32];
    std::snprintf(text, sizeof text, "%s %02d:00\u2013%02d:00", kWeekdays.at(hourOfWeek / 24), hourOfWeek % 24,
        (hourOfWeek % 24 + 1));
    return text;
}

std::string duration(qint64 seconds)
{
    // Truncated to whole minutes: 3725 s gives "1 h 2 min", and 59 s gives "0 min".
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return std::to_string(minutes) + " min";
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

std::string loadClass(int load)
{
    // The CSS classes of kStyle: "u" for unknown and "l0" to "l4" for the loads.
    return load == RealmTimeline::kUnknown ? "u" : "l" + std::to_string(load);
}

// The strip's columns: each the load it spent most of its known time at, down when it was down
// for a twelfth of it or more (short outages and maintenance stay visible at any zoom), unknown
// when less than half of it is known.
std::vector<int> columns(const QList<RealmTimeline::Interval> &intervals, qint64 from, qint64 width, int count)
{
    // Every column starts as unknown and keeps that state when it has too little known time.
    std::vector<int> out(std::size_t(count), RealmTimeline::kUnknown);
    qsizetype next = 0;
    for (int column = 0; column < count; ++column) {
        const qint64 start = from + column * width;
        const qint64 end = start + width;
        std::array<qint64, 5> time {};
        qint64 known = 0;
        // The starting interval only moves forward, since intervals come in time order and columns
        // go left to right; an interval spanning several columns is counted in each.
        while (next < intervals.size() && intervals.at(next).to <= start)
            ++next;
        for (qsizetype i = next; i < intervals.size() && intervals.at(i).from < end; ++i) {
            const RealmTimeline::Interval &interval = intervals.at(i);
            if (interval.load == RealmTimeline::kUnknown)
                continue;
            const qint64 overlap = std::min(end, interval.to) - std::max(start, interval.from);
            if (overlap > 0) {
                time.at(interval.load) += overlap;
                known += overlap;
            }
        }
        // Less than half the column known stays unknown: with a width of 3600, 1799 s known gives
        // unknown and 1800 s gives a load.
        if (known * 2 < width)
            continue;
        // Measured against the full width, not the known time: 300 s down in an hour makes the
        // column down even when the rest was up.
        if (time.at(0) * 12 >= width) {
            out.at(std::size_t(column)) = Load::Down;
            continue;
        }
        // best starts at Down and only a strictly larger total replaces it, so ties go to the
        // lower load.
        int best = 0;
        for (int load = 1; load < 5; ++load) {
            if (time.at(load) > time.at(best))
                best = load;
        }
        out.at(std::size_t(column)) = best;
    }
    return out;
}

// One path per load: a rectangle per run of columns, in a viewBox one unit high.
void appendStrip(std::string &out, const std::vector<int> &columns, const std::string &label)
{
    // Unknown (-1) gets a path too. Columns [1,1,0] give "M0 0h2v1h-2z" for load 1 and "M2
    // 0h1v1h-1z" for load 0. With preserveAspectRatio none, the strip stretches to its cell. label
    // goes in as given, and callers pass text that is already escaped.
    const int count = int(columns.size());
    out += "<svg class=\"strip\" viewBox=\"0 0 ";
    appendNumber(out, count);
    out += " 1\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"";
    out += label;
    out += "\">";
    for (int load = -1; load < 5; ++load) {
        std::string d;
        for (int column = 0; column < count;) {
            if (columns.at(std::size_t(column)) != load) {
                ++column;
                continue;
            }
            int end = column;
            while (end < count && columns.at(std::size_t(end)) == load)
                ++end;
            d += 'M';
            appendNumber(d, column);
            d += " 0h";
            appendNumber(d, end - column);
            d += "v1h-";
            appendNumber(d, end - column);
            d += 'z';
            column = end;
        }
        if (!d.empty())
            out += "<path class=\"" + loadClass(load) + "\" d=\"" + d + "\"/>";
    }
    out += "</svg>";
}

// The class names here (u, l0 to l4, k, strip, heat, h, b) are the ones the builders write; the
// colours switch under a dark colour scheme.
const char *kStyle = R"(
:root{color-scheme:light dark;--bg:#fff;--fg:#1b1d21;--muted:#5b616b;--line:#d9dce1;--u:#c9ccd1;
--l0:#d1242f;--l1:#2da44e;--l2:#9cc93b;--l3:#f0a020;--l4:#8250df;--row:#f5f6f8}
@media (prefers-color-scheme:dark){:root{--bg:#15171b;--fg:#e6e8eb;--muted:#9aa1ab;--line:#2c3038;--u:#3a3f48;
--l0:#ff5c5c;--l1:#3fb950;--l2:#a8d24a;--l3:#f2b13c;--l4:#a371f7;--row:#1c1f24}}
*{box-sizing:border-box}
body{margin:0 auto;max-width:64rem;padding:.75rem;background:var(--bg);color:var(--fg);
font:15px/1.4 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif}
h1{font-size:1.4rem;margin:.2rem 0}h2{font-size:1.1rem;margin:1.2rem 0 .3rem}
p,small,.muted{color:var(--muted)}a{color:inherit}
table{width:100%;border-collapse:collapse}th,td{padding:.2rem .3rem;text-align:left;vertical-align:middle}
tbody tr:nth-child(odd){background:var(--row)}th{font-weight:600;white-space:nowrap}
td.chart{width:60%}svg.strip{display:block;width:100%;height:.9rem}
.strip path{stroke:none}.u{fill:var(--u)}.l0{fill:var(--l0)}.l1{fill:var(--l1)}.l2{fill:var(--l2)}
.l3{fill:var(--l3)}.l4{fill:var(--l4)}
.k{display:inline-block;padding:0 .35rem;border-radius:.25rem;color:#fff;white-space:nowrap;font-size:.85rem}
.k.u{background:var(--u);color:var(--fg)}.k.l0{background:var(--l0)}.k.l1{background:var(--l1)}
.k.l2{background:var(--l2);color:#1b1d21}.k.l3{background:var(--l3);color:#1b1d21}.k.l4{background:var(--l4)}
.legend .k{margin-right:.25rem}
.ticks{display:flex;justify-content:space-between;font-size:.75rem;color:var(--muted)}
svg.heat{display:block;width:100%;max-width:40rem}.heat text{fill:var(--muted);font-size:.55px}
.heat rect.h{fill:var(--l4)}.heat rect.b{fill:var(--u)}
@media (max-width:40rem){body{padding:.4rem;font-size:14px}th small{display:none}td.chart{width:55%}}
)";

// The style is inline, which the pages' Content-Security-Policy allows through its style-src; the
// title goes in as given, already escaped by callers.
void appendHead(std::string &out, const std::string &title)
{
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>";
    out += title;
    out += "</title><style>";
    out += kStyle;
    out += "</style></head><body>\n";
}

void appendLegend(std::string &out)
{
    out += "<p class=\"legend\">";
    for (int load = 0; load < 5; ++load)
        out += "<span class=\"k " + loadClass(load) + "\">" + htmlEscaped(QString::fromStdString(loadText(load)))
            + "</span>";
    out += "<span class=\"k u\">No record</span></p>\n";
}

std::string regionTitle(const QString &region)
{
    // "us" gives "US".
    return htmlEscaped(region.toUpper());
}

std::string nowBadge(int load)
{
    if (load == RealmTimeline::kUnknown)
        return "<span class=\"k u\">Unknown</span>";
    return "<span class=\"k " + loadClass(load) + "\">" + htmlEscaped(QString::fromStdString(loadText(load)))
        + "</span>";
}

std::string realmLink(const QString &name)
{
    // Percent-encoded, then escaped for the attribute: "A&B" gives "realm?name=A%26B". The link is
    // relative, so it resolves under the region page's path.
    return "realm?name=" + htmlEscaped(QString::fromLatin1(QUrl::toPercentEncoding(name)));
}

// Declared here so the helpers above isoTime can use it, while isoTime itself sits outside this
// namespace.
void appendIsoTime(std::string &out, qint64 time);

// Unknown writes only the state, down writes no load, and up adds the load's name.
void appendState(std::string &out, int load)
{
    if (load == RealmTimeline::kUnknown)
        out += "\"state\":\"unknown\"";
    else if (load == Load::Down)
        out += "\"state\":\"down\"";
    else
        out += "\"state\":\"up\",\"load\":\"" + loadText(load) + "\"";
}

} // namespace

std::string isoTime(qint64 time)
{
    int year = 0;
    int month = 0;
    int day = 0;
    const qint64 days = floorDiv(time, kDay);
    civil(days, year, month, day);
    // The seconds within the day come from the floored day, so even negative times give hours from
    // 00 to 23. For example, 90061 gives 1970-01-02T01:01:01Z.
    const qint64 second = time - days * kDay;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, int(second / 3600),
        int(second / 60 % 60), int(second % 60));
    return text;
}

namespace {

void appendIsoTime(std::string &out, qint64 time)
{
    out += isoTime(time);
}

} // namespace

std::string htmlEscaped(const QString &text)
{
    // Bidirectional embeddings, overrides and isolates in a realm's name would reorder the page
    // around it (a realm could appear to be another's, or its load to read otherwise): dropped.
    QString shown = text;
    shown.removeIf([](QChar c) {
        const char16_t code = c.unicode();
        return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
    });
    // Escapes byte by byte over UTF-8, so the bytes of multi-byte characters (0x80 and above) pass
    // through unchanged.
    const QByteArray utf8 = shown.toUtf8();
    std::string out;
    out.reserve(std::size_t(utf8.size()));
    for (const char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            // Control characters have no place in a page; a feed that sends them gets them dropped.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                out += c;
        }
    }
    return out;
}

std::string jsonEscaped(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::string out;
    out.reserve(std::size_t(utf8.size()) + 2);
    out += '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

QList<RealmHistory> realmHistories(const HistoryStore::Window &window, const Request &request)
{
    QList<RealmHistory> out;
    out.reserve(window.realms.size());
    // A realm with no changes in the window still gets its intervals, worked out from the spans
    // alone.
    static const QList<HistoryStore::Change> none;
    // One history per realm of the window, in the store's order.
    for (const HistoryStore::Realm &realm : window.realms) {
        const auto changes = window.changes.constFind(realm.id);
        RealmHistory history { realm,
            RealmTimeline::intervals(
                changes == window.changes.constEnd() ? none : *changes, window.spans, request.from, request.to),
            RealmTimeline::kUnknown };
        // now is the load of the latest known interval, taken only if it ends within
        // kContinuitySeconds of request.to. If it ends at to − 100, now is its load; at to − 200,
        // now stays unknown. The loop stops at the first known interval either way.
        for (auto it = history.intervals.crbegin(); it != history.intervals.crend(); ++it) {
            if (it->load == RealmTimeline::kUnknown)
                continue;
            if (it->to >= request.to - HistoryRecorder::kContinuitySeconds)
                history.now = it->load;
            break;
        }
        out.append(std::move(history));
    }
    return out;
}

std::string json(const QList<RealmHistory> &realms, const Request &request)
{
    std::string out;
    // A rough 2048 bytes per realm, reserved up front.
    out.reserve(std::size_t(realms.size()) * 2048);
    out += "{\"region\":" + jsonEscaped(request.region) + ",\"from\":\"" + isoTime(request.from) + "\",\"to\":\""
        + isoTime(request.to) + "\",\"realms\":[";
    bool firstRealm = true;
    for (const RealmHistory &history : realms) {
        if (!firstRealm)
            out += ',';
        firstRealm = false;
        out += "\n{\"name\":" + jsonEscaped(history.realm.name) + ",\"group\":" + jsonEscaped(history.realm.group)
            + ",\"type\":" + jsonEscaped(history.realm.type) + ",\"now\":{";
        appendState(out, history.now);
        out += "},\"intervals\":[";
        bool firstInterval = true;
        for (const RealmTimeline::Interval &interval : history.intervals) {
            out += firstInterval ? "{\"from\":\"" : ",{\"from\":\"";
            firstInterval = false;
            appendIsoTime(out, interval.from);
            out += "\",\"to\":\"";
            appendIsoTime(out, interval.to);
            out += "\",";
            appendState(out, interval.load);
            out += '}';
        }
        const RealmTimeline::Summary summary = RealmTimeline::summarize(history.intervals);
        out += "],\"summary\":{\"knownSeconds\":" + std::to_string(summary.known)
            + ",\"downSeconds\":" + std::to_string(summary.atLoad.at(0)) + ",\"loadShare\":{";
        for (int load = 0; load < 5; ++load) {
            if (load > 0)
                out += ',';
            // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + string&&.
            out += '"';
            out += loadText(load);
            out += "\":";
            // A realm with no known time gets 0 for every load, with no division by zero.
            out += share(summary.known > 0 ? double(summary.atLoad.at(load)) / double(summary.known) : 0.0);
        }
        out += "},\"usuallyQueued\":[";
        // At most five hours of the week; each hour is split into a weekday (hour / 24) and an
        // hour of the day (hour % 24).
        const QList<int> hours = summary.usuallyQueued(5);
        for (qsizetype i = 0; i < hours.size(); ++i) {
            if (i > 0)
                out += ',';
            out += "{\"weekday\":\"" + std::string(kWeekdays.at(hours.at(i) / 24)) + "\",\"hour\":"
                + std::to_string(hours.at(i) % 24) + ",\"share\":" + share(summary.queuedShare(hours.at(i))) + "}";
        }
        out += "]}}";
    }
    out += "]}\n";
    return out;
}

std::string regionPage(const QList<RealmHistory> &realms, const Request &request)
{
    const qint64 days = (request.to - request.from) / kDay;
    // One column per hour: 7 days give 168.
    const int count = int(days * 24);
    std::string out;
    out.reserve(std::size_t(realms.size()) * 1200 + 4096);
    appendHead(out, regionTitle(request.region) + " realms: the last " + std::to_string(days) + " days");
    // substr(11, 5) takes the "HH:MM" of the ISO time.
    out += "<header><h1>" + regionTitle(request.region) + " realms</h1><p>The last " + std::to_string(days)
        + " days, one strip per realm, oldest on the left, up to " + dayLabel(request.to) + " "
        + isoTime(request.to).substr(11, 5)
        + " UTC. Each column is an hour: red where the realm was down, grey where this server has no record.</p>";
    appendLegend(out);
    out += "</header>\n<main>\n";
    if (realms.isEmpty())
        out += "<p id=\"empty\">No history yet: the server records each poll of the feed from now on.</p>\n";
    // Grouped as the menu groups them: a group named again later in the feed is the first one.
    QHash<QString, int> groupRank;
    // Groups are ranked by first appearance, and the stable sort keeps the feed's order within
    // each group. Groups A, B, A give A, A, B, under one heading for A.
    for (const RealmHistory &history : realms) {
        if (!groupRank.contains(history.realm.group))
            groupRank.insert(history.realm.group, int(groupRank.size()));
    }
    QList<const RealmHistory *> ordered;
    ordered.reserve(realms.size());
    for (const RealmHistory &history : realms)
        ordered.append(&history);
    std::stable_sort(ordered.begin(), ordered.end(), [&groupRank](const RealmHistory *a, const RealmHistory *b) {
        return groupRank.value(a->realm.group) < groupRank.value(b->realm.group);
    });
    QString openGroup;
    bool open = false;
    for (const RealmHistory *row : std::as_const(ordered)) {
        const RealmHistory &history = *row;
        // A new section opens each time the group changes in the sorted order.
        if (!open || history.realm.group != openGroup) {
            if (open)
                out += "</tbody></table></section>\n";
            open = true;
            openGroup = history.realm.group;
            out += "<section class=\"group\"><h2>" + htmlEscaped(openGroup)
                + "</h2>\n<table><thead><tr><th>Realm</th><th>Now</th><th>Last " + std::to_string(days)
                + " days</th></tr></thead><tbody>\n";
        }
        const std::string name = htmlEscaped(history.realm.name);
        out += "<tr class=\"realm\"><th scope=\"row\"><a href=\"" + realmLink(history.realm.name) + "\">" + name
            + "</a> <small>" + htmlEscaped(history.realm.type) + "</small></th><td>" + nowBadge(history.now)
            + "</td><td class=\"chart\">";
        appendStrip(out, columns(history.intervals, request.from, kHour, count), name + ", last days");
        out += "</td></tr>\n";
    }
    if (open)
        out += "</tbody></table></section>\n";
    // Relative to /tarnwick/{region}/, this link leads to /tarnwick/history/{region}.json.
    out += "</main>\n<footer><p>The same as JSON: <a href=\"../history/" + htmlEscaped(request.region)
        + ".json\">history/" + htmlEscaped(request.region) + ".json</a></p></footer>\n</body></html>\n";
    return out;
}

std::string realmPage(const RealmHistory &history, const Request &request)
{
    const std::string name = htmlEscaped(history.realm.name);
    const qint64 days = (request.to - request.from) / kDay;
    const RealmTimeline::Summary summary = RealmTimeline::summarize(history.intervals);
    std::string out;
    out.reserve(64 * 1024);
    appendHead(out, name + " (" + regionTitle(request.region) + "): the last " + std::to_string(days) + " days");
    out += "<header><p><a href=\"./\">" + regionTitle(request.region) + " realms</a></p><h1>" + name + "</h1><p>"
        + htmlEscaped(history.realm.group) + ", " + htmlEscaped(history.realm.type) + ". Now: " + nowBadge(history.now)
        + "</p>";
    appendLegend(out);
    out += "</header>\n<main>\n<section id=\"summary\"><h2>The last " + std::to_string(days)
        + " days</h2><table><tbody>";
    out += "<tr><th>Time down</th><td>" + duration(summary.atLoad.at(0)) + "</td></tr>";
    for (int load = 0; load < 5; ++load) {
        out += "<tr><th>" + htmlEscaped(QString::fromStdString(loadText(load))) + "</th><td>"
            + percent(summary.known > 0 ? double(summary.atLoad.at(load)) / double(summary.known) : 0.0)
            + " of the known time</td></tr>";
    }
    out += "<tr><th>Known</th><td>" + duration(summary.known) + " of " + std::to_string(days) + " days</td></tr>";
    out += "</tbody></table></section>\n";

    // Usually queued: weekday by hour, the share of the known time it was queued.
    out += "<section id=\"queued\"><h2>Usually queued</h2><p>Share of the time the realm was queued, by weekday and "
           "hour (UTC).</p>";
    // The cells form a grid 24 wide and 7 high; the viewBox leaves room to the left for the
    // weekday names and above for the hour ticks, and each 0.92 cell leaves a gap.
    out += "<svg class=\"heat\" viewBox=\"-2 -1 26 8\" role=\"img\" aria-label=\"When " + name
        + " is usually queued\">";
    for (int hour = 0; hour < 24; hour += 3)
        out += "<text x=\"" + std::to_string(hour) + ".1\" y=\"-.25\">" + std::to_string(hour) + "</text>";
    for (int day = 0; day < 7; ++day) {
        out += "<text x=\"-1.9\" y=\"" + std::to_string(day) + ".7\">" + kWeekdays.at(day) + "</text>";
        for (int hour = 0; hour < 24; ++hour) {
            const int cell = day * 24 + hour;
            const std::string position
                = "x=\"" + std::to_string(hour) + "\" y=\"" + std::to_string(day) + "\" width=\".92\" height=\".92\"";
            out += "<rect class=\"b\" " + position + "/>";
            // An hour that was never queued shows only its background cell. Otherwise the opacity
            // grows from 0.15: a share of 0.5 gives 0.575.
            const double queued = summary.queuedShare(cell);
            if (queued > 0) {
                out += "<rect class=\"h\" " + position + " fill-opacity=\"" + share(0.15 + 0.85 * queued) + "\"><title>"
                    + hourLabel(cell) + ": " + percent(queued) + "</title></rect>";
            }
        }
    }
    out += "</svg>";
    const QList<int> hours = summary.usuallyQueued(5);
    if (hours.isEmpty()) {
        out += "<p>Not queued in this time.</p>";
    } else {
        out += "<ol>";
        for (int hour : hours)
            out += "<li>" + hourLabel(hour) + ": queued " + percent(summary.queuedShare(hour)) + " of the time</li>";
        out += "</ol>";
    }
    out += "</section>\n";

    // A strip per day, newest first, in quarter hours.
    out += "<section id=\"days\"><h2>Day by day</h2><table><thead><tr><th>UTC</th><th><div class=\"ticks\">"
           "<span>00:00</span><span>06:00</span><span>12:00</span><span>18:00</span><span>24:00</span></div></th>"
           "</tr></thead><tbody>\n";
    // The start of the UTC day holding the last second before to. When to falls exactly at
    // midnight, that is the previous day, so no strip is drawn for a day that has not begun.
    const qint64 lastDay = floorDiv(request.to - 1, kDay) * kDay;
    // Goes back while the day still overlaps from. A to within a day gives 91 rows for 90 days,
    // with partial first and last days; a to at midnight gives 90 rows.
    for (qint64 day = lastDay; day + kDay > request.from; day -= kDay) {
        const std::string label = dayLabel(day);
        out += "<tr class=\"day\"><th>" + label + "</th><td class=\"chart\">";
        // 96 columns of 900 s each make up one day.
        appendStrip(out, columns(history.intervals, day, 15 * 60, 96), name + ", " + label);
        out += "</td></tr>\n";
    }
    // The realm is percent-encoded and the '&' is written as &amp; for the attribute, so the link
    // asks for the same days this page shows.
    out += "</tbody></table></section>\n</main>\n<footer><p>The same as JSON: <a href=\"../history/"
        + htmlEscaped(request.region)
        + ".json?realm=" + htmlEscaped(QString::fromLatin1(QUrl::toPercentEncoding(history.realm.name)))
        + "&amp;days=" + std::to_string(days) + "\">history/" + htmlEscaped(request.region)
        + ".json</a></p></footer>\n</body></html>\n";
    return out;
}

} // namespace HistoryView
