/*
 * Parses the realm status XML in one pass with QXmlStreamReader, handing each start and end
 * element to helpers that track which child field's text is being gathered. A field's text is
 * stored at its end tag. Each closing server element turns the latest status and load texts into a
 * load code and merges it into the mutex-guarded server list. The delegate, when set, hears of
 * feed and realm starts, new servers, changed loads and, after a well-formed feed, its end. Every
 * delegate call is made outside the lock.
 */
#include "FeedReader.h"

#include "FeedDate.h"
#include "FeedReaderDelegate.h"
#include "StatusVocabulary.h"
#include "UntrustedXml.h"

#include <QLoggingCategory>
#include <QXmlStreamReader>
#include <algorithm>

Q_LOGGING_CATEGORY(lcFeed, "tarnwick.feed")

namespace {
// Server names, types, loads and statuses are a few words each.
constexpr qsizetype kMaxFieldText = 1024;
} // namespace

FeedReader::FeedReader(FeedReaderDelegate *delegate)
    : m_delegate(delegate)
{
}

std::vector<FWWoWServer> FeedReader::serversSnapshot()
{
    std::lock_guard lock(m_serversLock);
    // Returned by value, so the caller's copy outlives the lock.
    return m_servers;
}

void FeedReader::clearServers()
{
    std::lock_guard lock(m_serversLock);
    m_servers.clear();
}

QString FeedReader::groupName(const QString &timezone)
{
    QString result = timezone;
    bool wordStart = true;
    for (QChar &c : result) {
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        // Example: "north  AMERICA" gives "North  America"; runs of spaces are kept and later
        // letters of each word are lowered.
        c = wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return result;
}

FeedReader::Field FeedReader::fieldFor(QStringView elementName)
{
    // Exact, case-sensitive match on the qualified name: "Name" or "x:name" gives Field::None.
    if (elementName == u"name")
        return Field::Name;
    if (elementName == u"type")
        return Field::Type;
    if (elementName == u"load")
        return Field::Load;
    if (elementName == u"status")
        return Field::Status;
    return Field::None;
}

bool FeedReader::parse(const QByteArray &document)
{
    QXmlStreamReader xml(document);
    // Element names are matched as written, prefixes included.
    xml.setNamespaceProcessing(false);
    m_sawServers = false;
    m_collecting = Field::None;
    m_text.clear();
    m_lastError.clear();

    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            UntrustedXml::refuseDeclarations(xml);
            break;
        case QXmlStreamReader::StartElement:
            startElement(xml);
            break;
        case QXmlStreamReader::Characters:
            // Text outside a recognised field element is dropped; inside one it is capped at
            // kMaxFieldText.
            if (m_collecting != Field::None)
                UntrustedXml::collectText(xml, m_text, kMaxFieldText);
            break;
        case QXmlStreamReader::EndElement:
            endElement(xml);
            break;
        default:
            break;
        }
    }
    if (xml.hasError()) {
        m_lastError
            = QStringLiteral("line %1, column %2: %3")
                  .arg(QString::number(xml.lineNumber()), QString::number(xml.columnNumber()), xml.errorString());
        qCWarning(lcFeed) << "feed document broke off at" << m_lastError;
        return false;
    }
    // A well-formed document without a `servers` element is not a feed: it finishes nothing.
    if (!m_sawServers) {
        qCWarning(lcFeed) << "feed document has no servers element; ignored";
        // Still true, since the document was well-formed; only feedEnded is skipped.
        return true;
    }
    if (m_delegate)
        m_delegate->feedEnded();
    return true;
}

void FeedReader::startElement(const QXmlStreamReader &xml)
{
    const QStringView name = xml.qualifiedName();
    if (name == u"servers") {
        m_sawServers = true;
        const QString updated = xml.attributes().value(QLatin1String("updated")).toString();
        m_lastUpdate = FeedDate::parseUpdated(updated);
        // An absent or unreadable attribute leaves m_lastUpdate empty, and feedStarted receives
        // that empty value.
        if (!m_lastUpdate)
            qCWarning(lcFeed) << "feed time is missing or unreadable:" << updated;
        if (m_delegate)
            m_delegate->feedStarted(m_lastUpdate);
        return;
    }
    // Everything outside a feed's `servers` element is left alone, so a stray document that
    // happens to be XML changes no record.
    if (!m_sawServers)
        return;
    if (name == u"realm") {
        // A missing timezone attribute gives an empty realm name.
        m_currentRealm = groupName(xml.attributes().value(QLatin1String("timezone")).toString());
        if (m_delegate)
            m_delegate->realmStarted(m_currentRealm);
        return;
    }
    const Field field = fieldFor(name);
    if (field != Field::None) {
        // A nested or repeated field element restarts m_text. Only the element matching
        // m_collecting at its end stores it.
        m_collecting = field;
        m_text.clear();
    }
}

void FeedReader::endElement(const QXmlStreamReader &xml)
{
    if (!m_sawServers)
        return;
    const QStringView name = xml.qualifiedName();
    if (name == u"server") {
        serverEnded();
        return;
    }
    const Field field = fieldFor(name);
    // The end tag of another field than the one being collected is ignored, for example </type>
    // while Name collects.
    if (field == Field::None || field != m_collecting)
        return;
    m_collecting = Field::None;
    // White space alone leaves the earlier text in place; otherwise the text is kept as written.
    if (std::all_of(m_text.cbegin(), m_text.cend(), [](QChar c) { return c.isSpace(); }))
        return;
    switch (field) {
    case Field::Name:
        m_currentServerName = m_text;
        break;
    case Field::Type:
        m_currentType = m_text;
        break;
    case Field::Load:
        m_currentLoad = m_text;
        break;
    case Field::Status:
        m_currentStatus = m_text;
        break;
    case Field::None:
        break;
    }
    m_text.clear();
}

void FeedReader::serverEnded()
{
    // Status and load texts may be left from an earlier server when this server element lacked
    // them.
    const int load = StatusVocabulary::loadCode(m_currentStatus, m_currentLoad);
    bool found = false;
    int newLoad = load;
    int previousLoad = -1;
    {
        std::lock_guard lock(m_serversLock);
        for (FWWoWServer &server : m_servers) {
            // Exact name match; the first match wins, and an empty name matches like any other.
            if (server.serverName() == m_currentServerName) {
                server.setLoad(load);
                // The delegate gets loads() and previousLoad() as the server reports them after
                // setLoad, not the raw code.
                newLoad = server.loads();
                previousLoad = server.previousLoad();
                found = true;
                break;
            }
        }
        if (!found)
            m_servers.emplace_back(m_currentServerName, load, StatusVocabulary::intForType(m_currentType));
    }
    if (!m_delegate)
        return;
    // A new server is reported with load != 0 and the raw load text. A known one is reported only
    // when its load differs from the previous one.
    if (!found)
        m_delegate->serverAdded(m_currentServerName, load != 0, m_currentLoad, m_currentType);
    else if (newLoad != previousLoad)
        m_delegate->serverChanged(m_currentServerName, newLoad, previousLoad, m_currentType);
}
