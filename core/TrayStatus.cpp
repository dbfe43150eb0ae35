/*
 * Remembers the last reading of each server and when fetches last succeeded and began failing,
 * then builds the tray's tooltip and menu lines from that state. A success clears the failure, and
 * the first failure after it sets the failure time. Both times are shown through clockTime in the
 * tray's zone.
 */
#include "core/TrayStatus.h"

#include "core/StatusVocabulary.h"

#include <QLocale>
#include <QTextDocument>

TrayStatus::TrayStatus(QTimeZone zone)
    : m_zone(std::move(zone))
{
}

void TrayStatus::noteServer(const QString &name, Load::Code load, const QString &typeText)
{
    // insert replaces any earlier reading under the same name.
    m_servers.insert(name, Reading { load, typeText });
}

void TrayStatus::clearServers()
{
    m_servers.clear();
}

void TrayStatus::fetchSucceeded(const QDateTime &at)
{
    m_lastSuccess = at;
    m_failingSince.reset();
}

void TrayStatus::fetchFailed(const QDateTime &at)
{
    // Later failures keep the first failure time, so the text says how long fetching has been
    // failing.
    if (!m_failingSince)
        m_failingSince = at;
}

QString TrayStatus::clockTime(const QDateTime &when) const
{
    // The C locale keeps "AM"/"PM" in English. 20:06 UTC in a UTC zone gives "08:06 PM".
    return QLocale::c().toString(when.toTimeZone(m_zone), QStringLiteral("hh:mm AP"));
}

QString TrayStatus::updatedSuffix() const
{
    // Empty until fetching has failed after at least one success.
    if (!m_failingSince || !m_lastSuccess)
        return QString();
    return tr(" (not refreshed since %1)").arg(clockTime(*m_lastSuccess));
}

QString TrayStatus::notAvailableLine() const
{
    QString line = tr("Realm status not available yet");
    if (m_failingSince)
        line += tr(" (fetching has failed since %1)").arg(clockTime(*m_failingSince));
    return line;
}

QString TrayStatus::toolTip(bool built, const QString &defaultServer, const QString &updatedTitle) const
{
    if (!built)
        return tr("Tarnwick") + QLatin1Char('\n') + notAvailableLine();
    QString tip;
    const auto reading = m_servers.constFind(defaultServer);
    // A default server absent from the latest readings is said to be missing rather than shown
    // with a stale load.
    if (reading == m_servers.cend()) {
        tip = tr("%1: not in the realm list").arg(defaultServer);
    } else {
        tip = tr("%1: %2 (%3)", "server name: load (type)")
                  .arg(defaultServer, StatusVocabulary::displayLoad(reading->load), reading->typeText);
    }
    tip += QLatin1Char('\n') + updatedTitle;
    if (m_failingSince && m_lastSuccess)
        tip += QLatin1Char('\n') + tr("not refreshed since %1").arg(clockTime(*m_lastSuccess));
    return tip;
}

QString TrayStatus::shownAsPlainText(const QString &text)
{
    // For example, "<b>X</b>" becomes "&lt;b&gt;X&lt;/b&gt;" inside a paragraph. white-space:pre
    // keeps runs of spaces, and each newline becomes <br>.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">")
        + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) + QStringLiteral("</p>");
}
