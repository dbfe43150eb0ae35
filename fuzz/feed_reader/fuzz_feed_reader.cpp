#include "core/FeedReader.h"
#include "core/FeedReaderDelegate.h"
#include "protocol/FeedDate.h"

#include <QSet>
#include <QTimeZone>
#include <cstddef>
#include <cstdint>

namespace {

// Touches everything a report hands over, as the menu would.
class Sink : public FeedReaderDelegate {
public:
    void feedStarted(const std::optional<QDateTime> &updated) override
    {
        if (updated)
            m_length += FeedDate::formatForMenu(*updated, QTimeZone::utc()).size();
    }
    void realmStarted(const QString &groupName) override { m_length += groupName.size(); }
    void serverAdded(const QString &name, bool, const QString &loadText, const QString &typeText) override
    {
        m_length += name.size() + loadText.size() + typeText.size();
    }
    void serverChanged(const QString &name, Load::Code load, Load::Code previousLoad, const QString &typeText) override
    {
        // A change is only ever reported between two different codes of the vocabulary.
        if (load == previousLoad || load < 0 || load > 4 || previousLoad < 0 || previousLoad > 4)
            __builtin_trap();
        m_length += name.size() + typeText.size();
    }
    void feedEnded() override { }

private:
    qsizetype m_length = 0;
};

void checkList(FeedReader &reader)
{
    QSet<QString> names;
    for (const FWWoWServer &server : reader.serversSnapshot()) {
        // The per-server step looks a name up before it appends one.
        if (names.contains(server.serverName()))
            __builtin_trap();
        names.insert(server.serverName());
    }
}

} // namespace

// The feed comes from the network: any bytes must parse without a crash, a leak or a hang, and
// leave a list that holds each server name once. The same reader parses twice, as a first build
// followed by a refresh, since the parse state carries over.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    Sink sink;
    FeedReader reader(&sink);
    reader.parse(bytes);
    checkList(reader);
    reader.parse(bytes);
    checkList(reader);
    (void)FeedDate::parseUpdated(QString::fromUtf8(bytes.left(200)));
    return 0;
}
