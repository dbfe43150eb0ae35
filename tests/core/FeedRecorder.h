#pragma once

#include "core/FWWoWServer.h"
#include "core/FeedReaderDelegate.h"
#include "protocol/FeedFormat.h"
#include "tests/core/QtPrinters.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// Writes every report of the feed reader down as one line, so a test compares whole sequences.
class FeedRecorder : public FeedReaderDelegate {
public:
    QStringList events;

    void feedStarted(const std::optional<QDateTime> &updated) override
    {
        events << (updated ? QStringLiteral("feed ") + updated->toString(Qt::ISODate) : QStringLiteral("feed -"));
    }
    void realmStarted(const QString &groupName) override { events << QStringLiteral("realm [%1]").arg(groupName); }
    void serverAdded(const QString &name, bool online, const QString &loadText, const QString &typeText) override
    {
        events << QStringLiteral("added [%1] %2 [%3] [%4]")
                      .arg(name, online ? QStringLiteral("up") : QStringLiteral("down"), loadText, typeText);
    }
    void serverChanged(const QString &name, Load::Code load, Load::Code previousLoad, const QString &typeText) override
    {
        events << QStringLiteral("changed [%1] %2->%3 [%4]")
                      .arg(name, QString::number(previousLoad), QString::number(load), typeText);
    }
    void feedEnded() override { events << QStringLiteral("end"); }

    QStringList take()
    {
        QStringList taken = events;
        events.clear();
        return taken;
    }
};

// Building blocks of feed documents, one server to a line; the texts go in as written, so a test
// can put entity references or any markup into them.
namespace FeedText {

inline QByteArray server(const char *name, const char *type, const char *load, const char *status)
{
    return FeedFormat::serverElement(
        { QString::fromUtf8(name), QString::fromUtf8(type), QString::fromUtf8(load), QString::fromUtf8(status) },
        FeedFormat::Layout::Compact, FeedFormat::Texts::Markup)
        .toUtf8();
}

inline QByteArray realm(const char *timezone, const QByteArray &servers)
{
    return FeedFormat::realmStart(QString::fromUtf8(timezone), FeedFormat::Layout::Compact, FeedFormat::Texts::Markup)
               .toUtf8()
        + servers + FeedFormat::realmEnd(FeedFormat::Layout::Compact).toUtf8();
}

inline QByteArray feed(const QByteArray &body, const char *updated = "Fri, 4 Dec 2026 14:03:00 +0000")
{
    return FeedFormat::documentStart(QString::fromUtf8(updated), FeedFormat::Texts::Markup).toUtf8() + body
        + FeedFormat::documentEnd().toUtf8();
}

} // namespace FeedText
