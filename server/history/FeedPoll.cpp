#include "server/history/FeedPoll.h"

#include "core/FeedReader.h"
#include "core/FeedReaderDelegate.h"
#include "core/StatusVocabulary.h"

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
        m_poll.realms.append(
            { name, m_group, typeText, online ? int(StatusVocabulary::intForLoad(loadText)) : int(Load::Down) });
    }
    // A name listed again: the first listing stands, as it does in the menu.
    void serverChanged(const QString &, Load::Code, Load::Code, const QString &) override { }
    void feedEnded() override { }

private:
    RegionPoll &m_poll;
    QString m_group;
};

} // namespace

namespace FeedPoll {

std::optional<RegionPoll> read(const QByteArray &document, qint64 time)
{
    RegionPoll poll;
    poll.time = time;
    Collector collector(poll);
    FeedReader reader(&collector);
    if (!reader.parse(document) || !reader.sawServers())
        return std::nullopt;
    return poll;
}

} // namespace FeedPoll
