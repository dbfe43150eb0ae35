#include "server/history/DemoHistory.h"

#include "core/FeedReader.h"
#include "core/StatusVocabulary.h"
#include "server/feeds/DemoFeed.h"

namespace DemoHistory {

bool fill(HistoryStore &store, Region region, quint64 seed, const QDateTime &now, int days,
    const std::function<bool()> &stopping)
{
    const QString name = region == Region::US ? QStringLiteral("us") : QStringLiteral("eu");
    if (store.latest(name).span)
        return false;
    const RealmCatalog &catalog = RealmCatalog::forRegion(region);
    QList<HistoryStore::Realm> realms;
    realms.reserve(catalog.realms().size());
    for (int i = 0; i < catalog.realms().size(); ++i) {
        const Realm &realm = catalog.realms().at(i);
        // The group as the clients' reader names it from the feed.
        realms.append({ 0, realm.name, FeedReader::groupName(catalog.groups().at(realm.group).name),
            RealmCatalog::typeText(realm.type), i });
    }
    const qint64 last = std::max<qint64>(now.toSecsSinceEpoch(), 0) / 60;
    const qint64 first = std::max<qint64>(last - qint64(days) * 24 * 60, 0);
    // Worked out before the realms are written, so a page asked for meanwhile sees the realms
    // without their week only for a moment.
    QList<HistoryStore::Change> changes;
    for (int i = 0; i < realms.size(); ++i) {
        // A server asked to stop does not finish a week nobody will look at.
        if (stopping && stopping())
            return false;
        int previous = -2;
        for (qint64 minute = first; minute <= last; ++minute) {
            const DemoFeed::RealmStatus status = DemoFeed::statusAt(region, seed, i, minute);
            const int load = status.online ? int(StatusVocabulary::intForLoad(status.load)) : int(Load::Down);
            if (load != previous)
                changes.append({ i, minute * 60, load });
            previous = load;
        }
    }
    store.addRealms(name, realms);
    for (HistoryStore::Change &change : changes)
        change.realm = realms.at(change.realm).id;
    store.record(name, { first * 60, last * 60 }, changes);
    return true;
}

} // namespace DemoHistory
