#pragma once

#include "core/StatusReport.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

// What a panel module or a script needs to know about one server: its load, and whether the feed
// it came from is current. Built from a read feed, or from the failure to get one.
class PanelStatus {
public:
    enum class Freshness { Fresh = 0, Stale = 1, Unreachable = 2 };

    // A feed that states no readable time is stale: nothing says it is current. A time ahead of
    // now (a clock set wrong on either side) counts as current.
    static Freshness freshness(
        const std::optional<QDateTime> &updated, const QDateTime &now, std::chrono::minutes maxAge);

    static PanelStatus fromReport(
        const StatusReport &report, const QString &serverName, const QDateTime &now, std::chrono::minutes maxAge);
    static PanelStatus unreachable(const QString &serverName, const QString &error);

    Freshness state() const { return m_state; }
    // "down", "low", "medium", "high", "queued"; "unknown" for a server not in the feed,
    // "unreachable" without a feed.
    QString loadClass() const;
    QString text() const;
    QString tooltip() const;

    // One line: {"text", "alt" (fresh|stale|unreachable), "tooltip", "class"}, as waybar's custom
    // modules read with "return-type": "json".
    QByteArray waybarJson() const;
    // The same fields, plus the feed's time and every server, for scripts.
    QByteArray fullJson(const StatusReport *report) const;

    static QString stateWord(Freshness state);
    static QString loadWord(Load::Code load);

private:
    QString m_serverName;
    Freshness m_state = Freshness::Unreachable;
    std::optional<StatusReport::Server> m_server;
    std::optional<QDateTime> m_updated;
    QString m_updatedLine;
    QString m_error;
    std::chrono::minutes m_maxAge { 0 };
};
