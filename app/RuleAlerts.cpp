/*
 * Load changes flow from checkChanges through checkRules into RuleCheck::check, with a local sink
 * that passes the check's abandonment query to m_alertActions and sends each firing rule to
 * performAction. performAction gives m_alertActions a closure that picks the work by the rule's
 * action and then calls finish, except for a script, which takes finish with it into runScript.
 * Desktop notifications all go out under one registered name: growlWithDescription moves itself
 * onto the UI thread, and postAlertsNotification registers the application the first time it finds
 * no registration.
 */
#include "app/RuleAlerts.h"

#include "app/MenuCommands.h"
#include "app/MenuImages.h"
#include "core/RuleActionSink.h"
#include "core/RuleCheck.h"
#include "core/StatusVocabulary.h"
#include "core/TWRules.h"

#include "platform/AlertPresenter.h"
#include "platform/DesktopNotifications.h"
#include "platform/MessageBoxAlertPresenter.h"
#include "platform/UiThread.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLoggingCategory>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcAlerts)

namespace {

const QString kNotificationName = QStringLiteral("Alerts");
// Width and height in pixels of the icon image given to the notification registration.
constexpr int kIconSize = 64;

QString loadDescription(const TWRules &rule, Load::Code load)
{
    // One pass over the format, so a "%1" inside a server name stays as it is.
    return RuleAlerts::tr("%1 has reached a %2 load", "server name, load")
        .arg(rule.serverName(), StatusVocabulary::displayLoad(load));
}

// The script location is a URL; only a local file can be run. Tolerant parsing takes both the
// encoded form ("%20") and the readable one (a plain space) that file URLs are shown in.
QString scriptProgram(const QString &location)
{
    const QUrl url(location, QUrl::TolerantMode);
    // An empty local path also counts as not runnable; the empty result makes performAction log
    // the location and skip the script.
    if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty())
        return QString();
    return url.toLocalFile();
}

// Reads back the keys that registrationDictionaryForGrowl writes; a missing key leaves an empty
// name or list.
DesktopNotifications::Registration registrationFrom(const QVariantMap &dictionary, const QImage &icon)
{
    DesktopNotifications::Registration registration;
    registration.applicationName = dictionary.value(QStringLiteral("ApplicationName")).toString();
    registration.allNotifications = dictionary.value(QStringLiteral("AllNotifications")).toStringList();
    registration.defaultNotifications = dictionary.value(QStringLiteral("DefaultNotifications")).toStringList();
    registration.applicationIcon = icon;
    return registration;
}

} // namespace

RuleAlerts::RuleAlerts(MenuCommands &commands, QObject *parent)
    : QObject(parent)
    , m_commands(commands)
{
}

QVariantMap RuleAlerts::registrationDictionaryForGrowl()
{
    // The one name is both every notification and the default ones, so the single kind is on
    // unless the desktop turns it off.
    const QStringList names { kNotificationName };
    return {
        { QStringLiteral("ApplicationName"), applicationNameForGrowl() },
        { QStringLiteral("AllNotifications"), names },
        { QStringLiteral("DefaultNotifications"), names },
    };
}

QString RuleAlerts::applicationNameForGrowl()
{
    return QStringLiteral("Tarnwick");
}

QImage RuleAlerts::applicationIconDataForGrowl()
{
    // The application's own icon when it has one; otherwise the status item's image of a server
    // that is up, which is how the application shows itself in the panel.
    QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        icon = MenuImages::shared().serverlow;
    return icon.pixmap(QSize(kIconSize, kIconSize)).toImage();
}

AlertPresenter &RuleAlerts::alertPresenter() const
{
    if (m_alertPresenter)
        return *m_alertPresenter;
    // A function-local static, made on the first call without a presenter and shared by every
    // RuleAlerts from then on.
    static MessageBoxAlertPresenter fallback;
    return fallback;
}

void RuleAlerts::checkChanges(const std::vector<RefreshUpdate::LoadChange> &changes)
{
    for (const RefreshUpdate::LoadChange &change : changes)
        checkRules(change.serverName, change.load, change.previousLoad);
}

void RuleAlerts::checkRules(const QString &serverName, Load::Code newLoad, Load::Code previousLoad)
{
    class AlertsActionSink final : public RuleActionSink {
    public:
        explicit AlertsActionSink(RuleAlerts &alerts)
            : m_alerts(alerts)
        {
        }
        bool isAbandoned() const override { return m_alerts.m_alertActions.isAbandoned(); }
        void performAction(const TWRules &rule, Load::Code load) override { m_alerts.performAction(rule, load); }

    private:
        RuleAlerts &m_alerts;
    };
    AlertsActionSink sink(*this);
    // The stored rules are read again on every call, so the check uses the current rules for each
    // change.
    RuleCheck::check(RuleCheck::storedRules(), serverName, newLoad, previousLoad, sink);
}

void RuleAlerts::performAction(const TWRules &rule, Load::Code load)
{
    // The closure holds its own copy of the rule and the load, so it does not depend on the
    // caller's rule staying alive.
    m_alertActions.perform([this, rule, load](AlertActions::Finish finish) {
        switch (rule.action()) {
        case TWRules::DisplayAlert:
            alertPresenter().runModal({ tr("WoW Server Alert"), loadDescription(rule, load), { tr("OK") } });
            break;
        case TWRules::PlaySound:
            alertPresenter().beep();
            break;
        case TWRules::RunScript: {
            const QString program = scriptProgram(rule.pathToScript());
            if (program.isEmpty()) {
                qCInfo(lcAlerts) << "alert script location is not a local file URL:" << rule.pathToScript();
                // Breaking out still reaches finish() below, so an unusable location ends the
                // action instead of leaving the check waiting.
                break;
            }
            // The check waits for the script's end; the UI thread keeps serving the menu meanwhile.
            m_alertActions.runScript(program, std::move(finish));
            // Returns without calling finish(), which now belongs to runScript and is called there
            // when the script ends.
            return;
        }
        case TWRules::LaunchGame:
            // Launching the game also posts the same notification as Notify.
            m_commands.launchWoW(this);
            growlWithDescription(loadDescription(rule, load));
            break;
        case TWRules::Notify:
            growlWithDescription(loadDescription(rule, load));
            break;
        // Any other action value does nothing and just finishes.
        default:
            break;
        }
        finish();
    });
}

void RuleAlerts::growlWithDescription(const QString &description)
{
    // Off the UI thread, the same call is posted to the UI thread on this object with a copy of
    // the text; there the check passes and it posts.
    if (!UiThread::isCurrent()) {
        UiThread::post(this, [this, description] { growlWithDescription(description); });
        return;
    }
    postAlertsNotification(tr("Server Alert"), description);
}

void RuleAlerts::growlFriendPlaying(const QString &name, const QString &characterTitle)
{
    // Unlike growlWithDescription this does not change threads, so the caller must already be on
    // the UI thread.
    postAlertsNotification(name, characterTitle);
}

void RuleAlerts::postAlertsNotification(const QString &title, const QString &text)
{
    DesktopNotifications &notifications = m_alertActions.notifications();
    // An empty application name means nothing has been registered yet; after registering, the name
    // is the non-empty "Tarnwick", so this runs only once.
    if (notifications.registration().applicationName.isEmpty())
        notifications.setRegistration(
            registrationFrom(registrationDictionaryForGrowl(), applicationIconDataForGrowl()));
    // The one registered name: the desktop treats friends' notifications like the alert rules' ones.
    notifications.notify(kNotificationName, title, text);
}
