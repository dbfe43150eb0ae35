#pragma once

#include "FWWoWServer.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <mutex>
#include <optional>
#include <vector>

class FeedReaderDelegate;
class QXmlStreamReader;

// Reads the realm status feed event by event and keeps the server list current. The parse state
// (latest name, type, load and status texts) deliberately carries over from one server and one
// parse to the next: a server element that lacks a child reuses the text of the one before it.
// One parse at a time; the server list may be read from any thread under serversLock().
class FeedReader {
public:
    explicit FeedReader(FeedReaderDelegate *delegate = nullptr);

    void setDelegate(FeedReaderDelegate *delegate) { m_delegate = delegate; }

    // Parses a whole document. True when it was well-formed to its end; what a broken document
    // reported before its error stays done.
    bool parse(const QByteArray &document);

    // The list itself; hold serversLock() while using it.
    std::vector<FWWoWServer> &servers() { return m_servers; }
    std::mutex &serversLock() { return m_serversLock; }
    // Copies the list under the lock.
    std::vector<FWWoWServer> serversSnapshot();
    // Empties the list under the lock (a change of region).
    void clearServers();

    QString currentServerName() const { return m_currentServerName; }
    QString currentType() const { return m_currentType; }
    QString currentLoad() const { return m_currentLoad; }
    QString currentStatus() const { return m_currentStatus; }
    QString currentRealm() const { return m_currentRealm; }
    std::optional<QDateTime> lastUpdate() const { return m_lastUpdate; }
    // Whether the latest parse met a `servers` element.
    bool sawServers() const { return m_sawServers; }
    QString lastError() const { return m_lastError; }

    // "north america" -> "North America": each white-space separated word capitalised.
    static QString groupName(const QString &timezone);

private:
    enum class Field { None, Name, Type, Load, Status };

    void startElement(const QXmlStreamReader &xml);
    void endElement(const QXmlStreamReader &xml);
    void serverEnded();
    static Field fieldFor(QStringView elementName);

    FeedReaderDelegate *m_delegate = nullptr;

    std::mutex m_serversLock;
    std::vector<FWWoWServer> m_servers;

    QString m_currentServerName;
    QString m_currentType;
    QString m_currentLoad;
    QString m_currentStatus;
    QString m_currentRealm;
    std::optional<QDateTime> m_lastUpdate;

    Field m_collecting = Field::None;
    QString m_text;
    bool m_sawServers = false;
    QString m_lastError;
};
