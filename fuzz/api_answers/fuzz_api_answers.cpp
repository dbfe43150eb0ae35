#include "gamedata/ApiAnswers.h"
#include "gamedata/LiveFeedDocument.h"

#include <QDateTime>
#include <QSet>
#include <QXmlStreamReader>
#include <cstddef>
#include <cstdint>

namespace {

// Whatever the API says, the feed made from it is well-formed and names each server once.
void checkFeed(const LiveFeedDocument &feed)
{
    QXmlStreamReader reader(feed.xml);
    QSet<QString> names;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("name")) {
            const QString name = reader.readElementText();
            if (name.trimmed().isEmpty() || names.contains(name))
                __builtin_trap();
            names.insert(name);
        }
    }
    if (reader.hasError() || names.size() != feed.servers)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    if (const std::optional<SearchPage> page = ApiAnswers::readSearchPage(body, &error)) {
        // Twice the same page gives every name a twin to tell apart.
        checkFeed(LiveFeedDocument::build(
            page->results + page->results, QStringLiteral("us"), QDateTime(QDate(2026, 12, 4), QTime(14, 3), Qt::UTC)));
    } else if (error.isEmpty()) {
        __builtin_trap();
    }
    static_cast<void>(ApiAnswers::readToken(body, &error));
    return 0;
}
