/*
 * Collects one parsed feed into named groups of servers, in document order, and renders them as
 * terminal text. The reader calls feedStarted, then realmStarted and serverAdded for each element
 * in turn, then feedEnded; m_currentGroup carries the latest realm name from one call to the next.
 * After the parse, finish() replaces each server's load with the load from the reader's own list.
 * Only then do listing() and serverLine() show final loads.
 */
#include "core/StatusReport.h"

#include "core/FeedReader.h"
#include "core/StatusVocabulary.h"
#include "protocol/FeedDate.h"

#include <QCoreApplication>
#include <QHash>

void StatusReport::feedStarted(const std::optional<QDateTime> &updated)
{
    m_updated = updated;
}

// A repeated name reuses the existing group, so its servers are appended after the ones already
// there.
void StatusReport::realmStarted(const QString &groupName)
{
    // Like the menu: a group of a name already seen adds no second group, its servers join the first.
    if (!groupNamed(groupName))
        m_groups.push_back(Group { groupName, {} });
    m_currentGroup = groupName;
}

void StatusReport::serverAdded(const QString &name, bool online, const QString &loadText, const QString &typeText)
{
    // Servers before any realm element belong to no group; list them under the empty name.
    Group *group = groupNamed(m_currentGroup);
    // m_currentGroup starts empty, so servers that come before any realm go into a group named "".
    // That group is created the first time it is needed.
    if (!group) {
        m_groups.push_back(Group { m_currentGroup, {} });
        group = &m_groups.back();
    }
    // An offline server is Down whatever its load text. An online one maps through the vocabulary,
    // so "Low" becomes Low and any unknown text becomes Queued.
    const Load::Code load = online ? StatusVocabulary::intForLoad(loadText) : Load::Down;
    group->servers.push_back(Server { name, group->name, typeText, load });
}

void StatusReport::serverChanged(const QString &, Load::Code, Load::Code, const QString &)
{
    // The final loads come from the reader's list in finish().
}

void StatusReport::feedEnded()
{
    m_sawFeed = true;
}

void StatusReport::finish(FeedReader &reader)
{
    QHash<QString, Load::Code> loads;
    for (const FWWoWServer &record : reader.serversSnapshot()) {
        // When the snapshot lists a name more than once, only its first record is kept.
        if (!loads.contains(record.serverName()))
            loads.insert(record.serverName(), record.loads());
    }
    // A server missing from the snapshot keeps the load that serverAdded gave it.
    for (Group &group : m_groups) {
        for (Server &server : group.servers)
            server.load = loads.value(server.name, server.load);
    }
}

// The pointer stays valid only until the next push_back into m_groups.
StatusReport::Group *StatusReport::groupNamed(const QString &name)
{
    for (Group &group : m_groups) {
        if (group.name == name)
            return &group;
    }
    return nullptr;
}

const StatusReport::Server *StatusReport::find(const QString &name) const
{
    // Searches groups in order and returns the first server with that name, or nullptr if there is
    // none.
    for (const Group &group : m_groups) {
        for (const Server &server : group.servers) {
            if (server.name == name)
                return &server;
        }
    }
    return nullptr;
}

QString StatusReport::updatedLine() const
{
    return QCoreApplication::translate("StatusMenu", "Updated %1", "the feed's time")
        .arg(m_updated ? FeedDate::formatForMenu(*m_updated)
                       : QCoreApplication::translate("StatusReport", "unknown", "feed time"));
}

QString StatusReport::listing() const
{
    // Servers named "Azure" (5) and "Stormreach" (10) give a width of 10, so every name is padded
    // to 12 columns.
    qsizetype nameWidth = 0;
    for (const Group &group : m_groups) {
        for (const Server &server : group.servers)
            nameWidth = std::max(nameWidth, server.name.size());
    }
    qsizetype loadWidth = 0;
    // Measures every translated load word, not just the ones in use, so the type column lines up
    // in every report.
    for (int load = Load::Down; load <= Load::Queued; ++load)
        loadWidth = std::max(loadWidth, StatusVocabulary::displayLoad(Load::Code(load)).size());

    QString out = updatedLine() + QLatin1Char('\n');
    for (const Group &group : m_groups) {
        // The group named "" is shown as "(no realm group)".
        out += QLatin1Char('\n')
            + (group.name.isEmpty() ? QCoreApplication::translate("StatusReport", "(no realm group)") : group.name)
            + QLatin1Char('\n');
        for (const Server &server : group.servers) {
            out += QStringLiteral("  ") + server.name.leftJustified(nameWidth + 2)
                + StatusVocabulary::displayLoad(server.load).leftJustified(loadWidth + 2) + server.typeText;
            out += QLatin1Char('\n');
        }
    }
    return out;
}

QString StatusReport::serverLine(const Server &server, const QString &updatedLine)
{
    // arg() with several strings fills all placeholders in one pass, so a "%" in a server or group
    // name is never expanded.
    return QCoreApplication::translate(
        "StatusReport", "%1: %2 (%3), %4, %5", "server: load (type), realm group, updated")
        .arg(server.name, StatusVocabulary::displayLoad(server.load), server.typeText, server.group, updatedLine);
}
