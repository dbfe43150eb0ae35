/*
 * Turns either a read feed or a failure to get one into a single server's status for panel modules
 * and scripts. The factories fix the freshness state first: fromReport measures the feed's age
 * against maxAge and copies the named server if the feed lists it, while unreachable keeps only
 * the name and the error. text, tooltip and loadClass branch on that state first and then on
 * whether the server was found. Both JSON writers start from the same four fields built from them.
 */
#include "app/status-tool/PanelStatus.h"

#include "core/Load.h"
#include "core/StatusVocabulary.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The age is secsTo(now), negative for a future time and so fresh. With maxAge 10, an age of 600 s
// is fresh and 601 s is stale.
PanelStatus::Freshness PanelStatus::freshness(
    const std::optional<QDateTime> &updated, const QDateTime &now, std::chrono::minutes maxAge)
{
    if (!updated || !updated->isValid())
        return Freshness::Stale;
    const qint64 ageSeconds = updated->secsTo(now);
    return ageSeconds > qint64(maxAge.count()) * 60 ? Freshness::Stale : Freshness::Fresh;
}

PanelStatus PanelStatus::fromReport(
    const StatusReport &report, const QString &serverName, const QDateTime &now, std::chrono::minutes maxAge)
{
    PanelStatus status;
    status.m_serverName = serverName;
    // Freshness is measured even when the server is missing, so a current feed without it still
    // reads as fresh.
    status.m_state = freshness(report.updated(), now, maxAge);
    // m_server stays empty for a name the feed lacks; text and loadClass then report it as not in
    // the feed.
    if (const StatusReport::Server *server = report.find(serverName))
        status.m_server = *server;
    status.m_updated = report.updated();
    status.m_updatedLine = report.updatedLine();
    status.m_maxAge = maxAge;
    return status;
}

PanelStatus PanelStatus::unreachable(const QString &serverName, const QString &error)
{
    PanelStatus status;
    status.m_serverName = serverName;
    status.m_state = Freshness::Unreachable;
    status.m_error = error;
    return status;
}

// Unreachable breaks to the return after the switch, which also answers for any value outside the
// three.
QString PanelStatus::stateWord(Freshness state)
{
    switch (state) {
    case Freshness::Fresh:
        return QStringLiteral("fresh");
    case Freshness::Stale:
        return QStringLiteral("stale");
    case Freshness::Unreachable:
        break;
    }
    return QStringLiteral("unreachable");
}

// The default branch answers "queued" for Queued and for any code not named above.
QString PanelStatus::loadWord(Load::Code load)
{
    switch (load) {
    case Load::Down:
        return QStringLiteral("down");
    case Load::Low:
        return QStringLiteral("low");
    case Load::Medium:
        return QStringLiteral("medium");
    case Load::High:
        return QStringLiteral("high");
    default:
        return QStringLiteral("queued");
    }
}

// The unreachable check comes first because m_server is empty in that state too, which would
// otherwise read as "unknown".
QString PanelStatus::loadClass() const
{
    if (m_state == Freshness::Unreachable)
        return QStringLiteral("unreachable");
    return m_server ? loadWord(m_server->load) : QStringLiteral("unknown");
}

QString PanelStatus::text() const
{
    if (m_state == Freshness::Unreachable)
        return QCoreApplication::translate("PanelStatus", "%1: unreachable").arg(m_serverName);
    if (!m_server)
        return QCoreApplication::translate("PanelStatus", "%1: not in the feed").arg(m_serverName);
    return QCoreApplication::translate("PanelStatus", "%1: %2", "server name: load")
        .arg(m_serverName, StatusVocabulary::displayLoad(m_server->load));
}

// A stale feed keeps the server's line and adds a second line naming the age limit, with the
// plural chosen from the minute count.
QString PanelStatus::tooltip() const
{
    if (m_state == Freshness::Unreachable)
        return QCoreApplication::translate("PanelStatus", "Realm status not available: %1").arg(m_error);
    QString tip = m_server
        ? StatusReport::serverLine(*m_server, m_updatedLine)
        : QCoreApplication::translate("PanelStatus", "%1 is not in the feed, %2").arg(m_serverName, m_updatedLine);
    if (m_state == Freshness::Stale)
        tip += QLatin1Char('\n')
            + QCoreApplication::translate(
                "PanelStatus", "The feed is older than %n minute(s)", nullptr, int(m_maxAge.count()));
    return tip;
}

namespace {

// Shared by both writers, so the waybar line and the full record always agree on these four
// fields.
QJsonObject panelFields(const PanelStatus &status)
{
    return QJsonObject {
        { QStringLiteral("text"), status.text() },
        { QStringLiteral("alt"), PanelStatus::stateWord(status.state()) },
        { QStringLiteral("tooltip"), status.tooltip() },
        { QStringLiteral("class"), status.loadClass() },
    };
}

} // namespace

QByteArray PanelStatus::waybarJson() const
{
    return QJsonDocument(panelFields(*this)).toJson(QJsonDocument::Compact);
}

// "state" repeats the word in "alt". An unreachable status stops after the error and has no time
// or servers. Otherwise "updated" is a UTC ISO time or null, and "servers" lists every server of
// every group, empty when report is null, with the load as both its code and its feed word.
QByteArray PanelStatus::fullJson(const StatusReport *report) const
{
    QJsonObject object = panelFields(*this);
    object.insert(QStringLiteral("state"), stateWord(m_state));
    object.insert(QStringLiteral("server"), m_serverName);
    if (m_state == Freshness::Unreachable) {
        object.insert(QStringLiteral("error"), m_error);
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    object.insert(QStringLiteral("updated"),
        m_updated ? QJsonValue(m_updated->toUTC().toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null));
    QJsonArray servers;
    if (report) {
        for (const StatusReport::Group &group : report->groups()) {
            for (const StatusReport::Server &server : group.servers) {
                servers.append(QJsonObject {
                    { QStringLiteral("name"), server.name },
                    { QStringLiteral("group"), server.group },
                    { QStringLiteral("load"), server.load },
                    { QStringLiteral("loadText"), StatusVocabulary::stringForLoad(server.load) },
                    { QStringLiteral("type"), server.typeText },
                });
            }
        }
    }
    object.insert(QStringLiteral("servers"), servers);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
