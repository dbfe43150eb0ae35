/*
 * Records one region's polls into the history store as differences only: new or moved realms,
 * loads that changed, and realms that dropped out of the feed. It keeps an in-memory copy of the
 * region's known realms with their last load, and the span covered so far. That copy is read from
 * the store on first use and again after storeChanged or any StoreError. Each successful write,
 * and each storeChanged, bumps m_version.
 */
#include "server/history/HistoryRecorder.h"

#include "server/http/ServerLog.h"
#include "server/store/StoreError.h"

#include <QSet>

HistoryRecorder::HistoryRecorder(HistoryStore &store, QString region)
    : m_store(store)
    , m_region(std::move(region))
{
}

void HistoryRecorder::readStore()
{
    HistoryStore::Latest latest = m_store.latest(m_region);
    m_known.clear();
    for (const HistoryStore::Realm &realm : latest.realms)
        m_known.insert(realm.name,
            Known { realm.id, realm.group, realm.type, realm.position, latest.loads.value(realm.id, kNoRow) });
    m_span = latest.span;
    m_read = true;
}

void HistoryRecorder::storeChanged()
{
    m_read = false;
    m_version.fetch_add(1, std::memory_order_release);
}

bool HistoryRecorder::record(const RegionPoll &poll)
{
    try {
        if (!m_read)
            readStore();
        // A poll not newer than the end of the recorded span is dropped, which keeps time moving
        // forward.
        if (m_span && poll.time <= m_span->until)
            return false;
        if (poll.realms.size() > kMostRealms) {
            qCWarning(lcServer).noquote()
                << "history: a poll of" << m_region << "listed" << poll.realms.size() << "realms; not recorded";
            return false;
        }
        write(poll);
        m_version.fetch_add(1, std::memory_order_release);
        return true;
    } catch (const StoreError &error) {
        qCWarning(lcServer).noquote() << "history: cannot record a poll of" << m_region << ":"
                                      << QString::fromLocal8Bit(error.what());
        // The cached view may no longer match the store, so it is reread on the next poll.
        m_read = false;
        return false;
    }
}

void HistoryRecorder::write(const RegionPoll &poll)
{
    // A poll that names a realm twice (FeedPoll merges them first) counts its first listing.
    QList<const RegionPoll::Realm *> listed;
    QSet<QString> names;
    names.reserve(poll.realms.size());
    for (const RegionPoll::Realm &realm : poll.realms) {
        if (!names.contains(realm.name)) {
            names.insert(realm.name);
            listed.append(&realm);
        }
    }

    QList<HistoryStore::Realm> added;
    QList<HistoryStore::Realm> moved;
    // Positions count first listings only, so a duplicate name takes no place.
    for (int position = 0; position < listed.size(); ++position) {
        const RegionPoll::Realm &realm = *listed.at(position);
        const auto known = m_known.constFind(realm.name);
        if (known == m_known.constEnd())
            added.append({ 0, realm.name, realm.group, realm.type, position });
        else if (known->group != realm.group || known->type != realm.type || known->position != position)
            moved.append({ known->id, realm.name, realm.group, realm.type, position });
    }
    if (!added.isEmpty())
        m_store.addRealms(m_region, added);
    if (!moved.isEmpty())
        m_store.updateRealms(moved);
    // Runs after addRealms, which supplies the ids stored in m_known.
    for (const HistoryStore::Realm &realm : std::as_const(added))
        m_known.insert(realm.name, Known { realm.id, realm.group, realm.type, realm.position, kNoRow });
    for (const HistoryStore::Realm &realm : std::as_const(moved)) {
        Known &known = m_known[realm.name];
        known.group = realm.group;
        known.type = realm.type;
        known.position = realm.position;
    }

    // A poll within kContinuitySeconds of the span's end extends it. A later one starts a new span
    // at poll.time, leaving the time in between uncovered.
    const bool continues = m_span && poll.time - m_span->until <= kContinuitySeconds;
    const HistoryStore::Span span { continues ? m_span->start : poll.time, poll.time };

    QList<HistoryStore::Change> changes;
    for (const RegionPoll::Realm *realm : std::as_const(listed)) {
        const Known &known = m_known[realm->name];
        // Only a load that differs from the last one written becomes a change.
        if (known.load != realm->load)
            changes.append({ known.id, poll.time, realm->load });
    }
    // A realm the feed no longer lists is not known to be anything.
    for (auto known = m_known.cbegin(); known != m_known.cend(); ++known) {
        // A realm missing from the feed is written as kMissing once. Realms still at kNoRow never
        // had a load, so they get no change.
        if (!names.contains(known.key()) && known->load != HistoryStore::kMissing && known->load != kNoRow)
            changes.append({ known->id, poll.time, HistoryStore::kMissing });
    }

    // The store is written before the cache is updated. If record throws, the cache still
    // describes the old state and is reread on the next poll.
    m_store.record(m_region, span, changes);
    m_span = span;
    for (const RegionPoll::Realm *realm : std::as_const(listed))
        m_known[realm->name].load = realm->load;
    // The cache marks unlisted realms as missing, matching the changes just written.
    for (auto known = m_known.begin(); known != m_known.end(); ++known) {
        if (!names.contains(known.key()) && known->load != kNoRow)
            known->load = HistoryStore::kMissing;
    }
}
