/*
 * Posts notifications over D-Bus in two asynchronous steps. notify first filters by the
 * registration's default names and the bus's connection state, then asks the daemon for its
 * capabilities. The reply handler decides whether the body needs HTML escaping and calls
 * sendNotify, which builds the Notify call with its hints and reports the daemon's id through
 * posted. Every failure ends in drop, which logs one line and emits dropped. Both steps read
 * m_registration and the connection afresh.
 */
#include "platform/DesktopNotifications.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QVariantMap>

Q_LOGGING_CATEGORY(lcNotifications, "tarnwick.notifications")

namespace {

// The "image-data" hint: raw RGBA pixels, as the notification protocol describes them (iiibiiay).
struct NotificationImage {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    // These defaults fit the buffer that imageHint produces: four 8-bit channels, one of them
    // alpha.
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;
};

// The fields are written in the order of the iiibiiay signature, and the reading operator below
// must keep the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const NotificationImage &image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
             << image.channels << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, NotificationImage &image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample
        >> image.channels >> image.data;
    argument.endStructure();
    return argument;
}

} // namespace

// This declaration, together with the registration in the constructor, lets QVariant::fromValue
// carry the struct in the hints map and lets QtDBus marshal it with the operators above.
Q_DECLARE_METATYPE(NotificationImage)

namespace {

std::optional<NotificationImage> imageHint(const QImage &icon)
{
    if (icon.isNull())
        return std::nullopt;
    // Converting to RGBA8888 gives the byte order and the four bytes per pixel that the defaults
    // declare. rowStride comes from bytesPerLine, so any row padding is described rather than
    // removed; a 16x16 icon gives 64 bytes per row and 1024 bytes in all.
    const QImage rgba = icon.convertToFormat(QImage::Format_RGBA8888);
    NotificationImage image;
    image.width = rgba.width();
    image.height = rgba.height();
    image.rowStride = int(rgba.bytesPerLine());
    image.data = QByteArray(reinterpret_cast<const char *>(rgba.constBits()), rgba.sizeInBytes());
    return image;
}

// The daemon is simply not there (no service, nothing to start it): the one case that is not a fault.
bool isAbsentService(const QDBusError &error)
{
    return error.type() == QDBusError::ServiceUnknown
        || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace

const QString DesktopNotifications::kService = QStringLiteral("org.freedesktop.Notifications");
const QString DesktopNotifications::kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString DesktopNotifications::kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString DesktopNotifications::kNotificationNameHint = QStringLiteral("x-tarnwick-notification-name");

DesktopNotifications::DesktopNotifications(QObject *parent)
    : QObject(parent)
{
    // Registering here makes the type known to QtDBus before sendNotify marshals an image.
    qDBusRegisterMetaType<NotificationImage>();
}

QDBusConnection DesktopNotifications::connection() const
{
    // The optional holds a connection only after setConnection; until then each call takes the
    // session bus.
    return m_connection ? *m_connection : QDBusConnection::sessionBus();
}

void DesktopNotifications::drop(const QString &reason)
{
    qCInfo(lcNotifications).noquote() << reason;
    emit dropped(reason);
}

void DesktopNotifications::notify(const QString &notificationName, const QString &title, const QString &description)
{
    // A name that is only in allNotifications is still dropped; the default list alone decides.
    if (!m_registration.defaultNotifications.contains(notificationName)) {
        drop(QStringLiteral("desktop notification dropped: \"%1\" is not a notification that is on")
                 .arg(notificationName));
        return;
    }
    QDBusConnection bus = connection();
    if (!bus.isConnected()) {
        drop(QStringLiteral("desktop notification dropped: no session bus (%1)").arg(bus.lastError().message()));
        return;
    }
    // Daemons that speak markup would read feed texts (server names) as markup; ask first so the
    // text can be escaped for them and left alone for the others.
    const QDBusMessage capabilities
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    // The watcher is parented to this and deleted after its reply. The lambda copies the three
    // strings because they must outlive this call, and with this as its context it does not run
    // once the object is destroyed.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(capabilities), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, notificationName, title, description](QDBusPendingCallWatcher *call) {
            call->deleteLater();
            const QDBusPendingReply<QStringList> reply = *call;
            // Only an absent service drops the notification at this step. Any other error, a
            // timeout for example, still goes on to Notify with markup off.
            if (reply.isError() && isAbsentService(reply.error())) {
                drop(QStringLiteral("desktop notification dropped: no notification service on the bus (%1)")
                         .arg(reply.error().message()));
                return;
            }
            // markup is true only for a successful reply that lists body-markup. With markup on, a
            // description such as a<b reaches the daemon as a&lt;b.
            const bool markup = !reply.isError() && reply.value().contains(QLatin1String("body-markup"));
            sendNotify(notificationName, title, description, markup);
        });
}

void DesktopNotifications::sendNotify(
    const QString &notificationName, const QString &title, const QString &description, bool markup)
{
    QVariantMap hints;
    // The urgency hint is a byte on the wire, hence uchar; in the notification protocol 1 is
    // normal urgency.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    hints.insert(kNotificationNameHint, notificationName);
    // Without an icon the image-data hint is left out, and since app_icon is empty, the
    // notification then carries no image.
    if (const auto image = imageHint(m_registration.applicationIcon))
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(*image));

    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    message << m_registration.applicationName // app_name
            << uint(0) // replaces_id: always a new notification
            << QString() // app_icon: the icon travels as image-data
            << title // summary (plain text by definition)
            << (markup ? description.toHtmlEscaped() : description) // body
            << QStringList() // actions: nothing happens on a click
            << hints << int(0); // expire_timeout 0: stays until the user dismisses it
    auto *watcher = new QDBusPendingCallWatcher(connection().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        // An error here, including a daemon that left the bus after GetCapabilities, is dropped
        // with its message. Otherwise the reply carries the id the daemon gave the notification.
        const QDBusPendingReply<uint> reply = *call;
        if (reply.isError()) {
            drop(QStringLiteral("desktop notification dropped: %1").arg(reply.error().message()));
            return;
        }
        emit posted(reply.value());
    });
}
