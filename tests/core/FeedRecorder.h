#pragma once

#include "FWWoWServer.h"
#include "FeedReaderDelegate.h"
#include "QtPrinters.h"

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
    void serverChanged(const QString &name, int load, int previousLoad, const QString &typeText) override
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

// Building blocks of feed documents.
namespace FeedText {

inline QByteArray server(const char *name, const char *type, const char *load, const char *status)
{
    return QByteArray("<server><name>") + name + "</name><type>" + type + "</type><load>" + load + "</load><status>"
        + status + "</status></server>\n";
}

inline QByteArray realm(const char *timezone, const QByteArray &servers)
{
    return QByteArray("<realm timezone=\"") + timezone + "\">\n" + servers + "</realm>\n";
}

inline QByteArray feed(const QByteArray &body, const char *updated = "Fri, 4 Dec 2026 14:03:00 +0000")
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<servers updated=\"") + updated + "\">\n" + body
        + "</servers>\n";
}

} // namespace FeedText
