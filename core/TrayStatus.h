#pragma once

#include "core/Load.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimeZone>
#include <optional>

// What the tray tells at a glance besides its image: the default server's load and type, the
// feed's time, and whether the list is still being refreshed. Some panels show no tooltips, so the
// same facts also go into the "Updated" item's title and, before the first build, into a line of
// its own. Needs no widgets; the controller feeds it on the UI thread.
class TrayStatus {
    Q_DECLARE_TR_FUNCTIONS(TrayStatus)

public:
    explicit TrayStatus(QTimeZone zone = QTimeZone::systemTimeZone());

    // The last reading of a server (load code and the feed's type text).
    void noteServer(const QString &name, Load::Code load, const QString &typeText);
    void clearServers();

    // A fetch ended with a readable feed, or without one, at this moment.
    void fetchSucceeded(const QDateTime &at);
    void fetchFailed(const QDateTime &at);
    bool failing() const { return m_failingSince.has_value(); }

    // " (not refreshed since 08:06 PM)" while fetches fail after a good one; empty otherwise.
    QString updatedSuffix() const;
    // The menu's only line before the first build.
    QString notAvailableLine() const;
    // Lines: the default server with load and type (or that it is not in the feed), the feed's
    // time, and the refresh failure when there is one. Before the first build: the name of the
    // application and the not-available line.
    QString toolTip(bool built, const QString &defaultServer, const QString &updatedTitle) const;

    // Tooltips show rich text when a text looks like markup; a server name from the feed must show
    // as written, so such a text is escaped and wrapped as rich text that renders to itself.
    static QString shownAsPlainText(const QString &text);

    // "08:06 PM" in the tray's time zone, in English whatever the system locale.
    QString clockTime(const QDateTime &when) const;

private:
    struct Reading {
        Load::Code load = Load::Down;
        QString typeText;
    };

    QTimeZone m_zone;
    QHash<QString, Reading> m_servers;
    std::optional<QDateTime> m_lastSuccess;
    std::optional<QDateTime> m_failingSince;
};
