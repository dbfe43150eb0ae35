#pragma once

#include "server/history/HistoryStore.h"
#include "server/history/RealmTimeline.h"

#include <string>

// What the history routes send, made from a window of the store: the JSON document and the two
// pages. Every text that came from a feed is escaped for where it goes.
namespace HistoryView {

struct Request {
    QString region; // "us", "eu"
    qint64 from = 0;
    qint64 to = 0;
};

// One realm's window, worked out once for whichever output wants it.
struct RealmHistory {
    HistoryStore::Realm realm;
    QList<RealmTimeline::Interval> intervals;
    int now = RealmTimeline::kUnknown; // the load of the latest poll, if it is recent
};

QList<RealmHistory> realmHistories(const HistoryStore::Window &window, const Request &request);

std::string json(const QList<RealmHistory> &realms, const Request &request);
// The region: every realm by group with its load now and a strip of the window.
std::string regionPage(const QList<RealmHistory> &realms, const Request &request);
// One realm over the window: summary, a strip per day, the "usually queued" heat map.
std::string realmPage(const RealmHistory &realm, const Request &request);

// "2026-12-13T07:00:00Z"
std::string isoTime(qint64 time);
std::string htmlEscaped(const QString &text);
std::string jsonEscaped(const QString &text);

} // namespace HistoryView
