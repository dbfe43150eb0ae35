#pragma once

#include "core/FeedReader.h"
#include "core/FeedReaderDelegate.h"
#include "tests/live/QtTestPrinters.h"

#include <QStringList>
// A feed document read back by Tarnwick's own feed reader: one line per server as the menu
// would show it, "group | name | load code | type text".
class FeedLines : public FeedReaderDelegate {
public:
    // Parses the document with this object as the reader's delegate. It returns a single
    // "unreadable: " line with the reader's error when parsing fails or feedEnded never came, and
    // *updated is written only on success.
    static QStringList of(const QByteArray &document, std::optional<QDateTime> *updated = nullptr)
    {
        FeedLines lines;
        FeedReader reader(&lines);
        if (!reader.parse(document) || !lines.m_ended)
            return { QStringLiteral("unreadable: ") + reader.lastError() };
        if (updated)
            *updated = reader.lastUpdate();
        QStringList out;
        // Lines follow the order of serverAdded calls, while the load comes from the reader's
        // snapshot, matched by name. A server missing from the snapshot shows -1, and with two
        // servers of one name the last match wins.
        for (const auto &[group, name, type] : lines.m_servers) {
            int load = -1;
            for (const FWWoWServer &server : reader.serversSnapshot()) {
                if (server.serverName() == name)
                    load = server.loads();
            }
            out << QStringLiteral("%1 | %2 | %3 | %4").arg(group, name).arg(load).arg(type);
        }
        return out;
    }

    void feedStarted(const std::optional<QDateTime> &) override { }
    // Every server added from here on is filed under this group until the next realm starts.
    void realmStarted(const QString &groupName) override { m_group = groupName; }
    void serverAdded(const QString &name, bool, const QString &, const QString &typeText) override
    {
        m_servers.append({ m_group, name, typeText });
    }
    void serverChanged(const QString &, Load::Code, Load::Code, const QString &) override { }
    void feedEnded() override { m_ended = true; }

private:
    struct Line {
        QString group;
        QString name;
        QString type;
    };
    QString m_group;
    QList<Line> m_servers;
    bool m_ended = false;
};
