/*
 * Turns a feed document into a RegionPoll by running it through FeedReader with a delegate that
 * appends each server under the group started most recently, with offline servers given
 * Load::Down. The delegate's name index lets serverChanged overwrite the load of an entry already
 * listed instead of adding another.
 */
#include "server/history/FeedPoll.h"

#include "core/FeedReader.h"
#include "core/FeedReaderDelegate.h"
#include "core/StatusVocabulary.h"

#include <QHash>

namespace {

class Collector : public FeedReaderDelegate {
public:
    explicit Collector(RegionPoll &poll)
        : m_poll(poll)
    {
    }

    void feedStarted(const std::optional<QDateTime> &) override { }
    void realmStarted(const QString &groupName) override { m_group = groupName; }
    void serverAdded(const QString &name, bool online, const QString &loadText, const QString &typeText) override
    {
        // QHash::insert replaces any earlier value, so for a name added twice the index points at
        // its latest entry.
        m_index.insert(name, m_poll.realms.size());
        m_poll.realms.append(
            { name, m_group, typeText, online ? int(StatusVocabulary::intForLoad(loadText)) : int(Load::Down) });
    }
    // A name listed again with another load: as in the menu, the realm keeps its first place and
    // group and takes the later load.
    void serverChanged(const QString &name, Load::Code load, Load::Code, const QString &) override
    {
        const auto index = m_index.constFind(name);
        if (index != m_index.constEnd())
            m_poll.realms[*index].load = int(load);
    }
    void feedEnded() override { }

private:
    RegionPoll &m_poll;
    QString m_group;
    QHash<QString, qsizetype> m_index;
};

} // namespace

namespace FeedPoll {

std::optional<RegionPoll> read(const QByteArray &document, qint64 time)
{
    RegionPoll poll;
    poll.time = time;
    Collector collector(poll);
    FeedReader reader(&collector);
    // A parse failure and a document without servers both count as a failed poll.
    if (!reader.parse(document) || !reader.sawServers())
        return std::nullopt;
    return poll;
}

} // namespace FeedPoll
