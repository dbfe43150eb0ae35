#pragma once

#include "core/FWWoWServer.h"
#include "core/ServerList.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class FeedReaderDelegate;
struct XML_ParserStruct;

// Reads the realm status feed event by event (expat) and keeps the server list current. The parse
// state (latest name, type, load and status texts) deliberately carries over from one server and
// one parse to the next: a server element that lacks a child reuses the text of the one before it.
// One parse at a time; the server list may be read from any thread under serversLock().
class FeedReader {
public:
    explicit FeedReader(FeedReaderDelegate *delegate = nullptr);

    void setDelegate(FeedReaderDelegate *delegate) { m_delegate = delegate; }

    // Parses a whole document. True when it was well-formed to its end; what a broken document
    // reported before its error stays done.
    bool parse(const QByteArray &document);

    // The list itself; hold serversLock() while using it.
    const std::vector<FWWoWServer> &servers() const { return m_servers.records(); }
    std::mutex &serversLock() { return m_servers.lock(); }
    // Copies the list under the lock.
    std::vector<FWWoWServer> serversSnapshot();
    // Puts a list in place under the lock.
    void replaceServers(std::vector<FWWoWServer> servers);
    // Empties the list under the lock (a change of region).
    void clearServers();

    QString currentServerName() const { return QString::fromStdString(m_currentServerName); }
    QString currentType() const { return QString::fromStdString(m_currentType); }
    QString currentLoad() const { return QString::fromStdString(m_currentLoad); }
    QString currentStatus() const { return QString::fromStdString(m_currentStatus); }
    QString currentRealm() const { return m_currentRealm; }
    std::optional<QDateTime> lastUpdate() const { return m_lastUpdate; }
    // Whether the latest parse met a `servers` element.
    bool sawServers() const { return m_sawServers; }
    QString lastError() const { return m_lastError; }

    // "north america" -> "North America": each white-space separated word capitalised.
    static QString groupName(const QString &timezone);

private:
    enum class Field { None, Name, Type, Load, Status };

    bool parseWith(const QByteArray &document, const char *encoding);
    void refuse(const QString &reason);
    void startElement(const char *name, const char **attributes);
    void endElement(const char *name);
    void characters(const char *text, int length);
    void serverEnded();
    std::string *fieldText(Field field);
    static Field fieldFor(const char *elementName);

    static void onStartElement(void *reader, const char *name, const char **attributes);
    static void onEndElement(void *reader, const char *name);
    static void onCharacters(void *reader, const char *text, int length);
    static void onDoctype(void *reader, const char *, const char *, const char *, int);

    FeedReaderDelegate *m_delegate = nullptr;
    ServerList m_servers;

    // The four texts as the document spells them, in UTF-8.
    std::string m_currentServerName;
    std::string m_currentType;
    std::string m_currentLoad;
    std::string m_currentStatus;
    QString m_currentRealm;
    std::optional<QDateTime> m_lastUpdate;

    XML_ParserStruct *m_parser = nullptr;
    Field m_collecting = Field::None;
    std::string m_text;
    qsizetype m_textLength = 0; // in UTF-16 code units, as the rest of the program counts text
    bool m_sawServers = false;
    QString m_refusal;
    QString m_unknownEncoding;
    QString m_lastError;
};
