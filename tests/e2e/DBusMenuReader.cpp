/*
 * Implements DBusMenuNode's lookups and DBusMenuReader, which fetch a com.canonical.dbusmenu tree
 * over D-Bus and send clicks to it. layout() calls GetLayout and hands the (ia{sv}av) reply to
 * readNode. readNode recurses into the child variants and maps the properties a panel uses onto
 * node fields. click() sends Event, and waitForLayout() repeats layout() until a predicate accepts
 * a tree. All calls go through call(), which chooses the bus and blocks for up to 10 s.
 */
#include "tests/e2e/DBusMenuReader.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>
#include <QVariantMap>

namespace {

const QString kInterface = QStringLiteral("com.canonical.dbusmenu");

// An underscore followed by another character is dropped and that character kept, so "Save__As"
// gives "Save_As" and "_File" gives "File". A lone underscore at the end is dropped.
QString undoMnemonic(const QString &label)
{
    QString out;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label.at(i) == QLatin1Char('_') && i + 1 < label.size())
            ++i;
        else if (label.at(i) == QLatin1Char('_'))
            continue;
        out.append(label.at(i));
    }
    return out;
}

// (ia{sv}av): id, properties, children as variants of the same structure.
DBusMenuNode readNode(const QDBusArgument &argument)
{
    DBusMenuNode node;
    QVariantMap properties;
    // The id, the property map and the child array must be read in signature order before the
    // structure is closed.
    argument.beginStructure();
    argument >> node.id >> properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        const QVariant value = child.variant();
        // Only children that carry a nested structure are read; any other variant is skipped.
        if (value.canConvert<QDBusArgument>())
            node.children.append(readNode(value.value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();

    node.label = undoMnemonic(properties.value(QStringLiteral("label")).toString());
    // An absent enabled or visible property defaults to true, so items that omit them count as
    // usable and shown.
    node.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
    node.visible = properties.value(QStringLiteral("visible"), true).toBool();
    // Separators are told apart by the type property, and submenus by children-display, not by
    // whether children were sent.
    node.isSeparator = properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
    node.hasSubmenu = properties.value(QStringLiteral("children-display")).toString() == QLatin1String("submenu");
    node.iconData = properties.value(QStringLiteral("icon-data")).toByteArray();
    return node;
}

} // namespace

// Returns a pointer into this node's children, valid only while the node lives. Hidden items and
// separators never match, and only direct children are searched.
const DBusMenuNode *DBusMenuNode::find(const QString &childLabel) const
{
    for (const DBusMenuNode &child : children) {
        if (child.visible && !child.isSeparator && child.label == childLabel)
            return &child;
    }
    return nullptr;
}

// Returns copies of the visible children, separators included; childLabels builds on this list.
QList<DBusMenuNode> DBusMenuNode::visibleChildren() const
{
    QList<DBusMenuNode> out;
    for (const DBusMenuNode &child : children) {
        if (child.visible)
            out.append(child);
    }
    return out;
}

QStringList DBusMenuNode::childLabels() const
{
    QStringList out;
    for (const DBusMenuNode &child : visibleChildren())
        out.append(child.isSeparator ? QStringLiteral("-") : child.label);
    return out;
}

DBusMenuReader::DBusMenuReader(QString service, QString path, QString connectionName)
    : m_service(std::move(service))
    , m_path(std::move(path))
    , m_connectionName(std::move(connectionName))
{
}

QDBusMessage DBusMenuReader::call(const QDBusMessage &message) const
{
    // An empty connection name means the process's session bus; otherwise the connection
    // registered under that name is used.
    QDBusConnection bus
        = m_connectionName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(m_connectionName);
    // Blocks for at most 10 s, so an unresponsive menu owner turns into an error reply instead of
    // a hang.
    return bus.call(message, QDBus::Block, 10000);
}

std::optional<DBusMenuNode> DBusMenuReader::layout(QString *error) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, m_path, kInterface, QStringLiteral("GetLayout"));
    // Parent 0 is the root, depth -1 asks for every level, and the empty list asks for all
    // properties.
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = this->call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
        if (error)
            *error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return std::nullopt;
    }
    // The reply carries the layout revision first and the tree second.
    const QVariant layout = reply.arguments().at(1);
    if (!layout.canConvert<QDBusArgument>()) {
        if (error)
            *error = QStringLiteral("GetLayout answered no layout structure");
        return std::nullopt;
    }
    return readNode(layout.value<QDBusArgument>());
}

bool DBusMenuReader::click(int id, QString *error) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, m_path, kInterface, QStringLiteral("Event"));
    // The event data is a variant holding 0, and the timestamp is 0.
    call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << uint(0);
    const QDBusMessage reply = this->call(call);
    // Only an error reply counts as failure; any other reply is success.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return false;
    }
    return true;
}

std::optional<DBusMenuNode> DBusMenuReader::waitForLayout(
    const std::function<bool(const DBusMenuNode &)> &predicate, int milliseconds) const
{
    QDeadlineTimer deadline(milliseconds);
    for (;;) {
        // A failed GetLayout counts like a rejected tree. The deadline is checked only after a
        // try, so even 0 ms gives one attempt.
        if (const auto tree = layout(); tree && predicate(*tree))
            return tree;
        if (deadline.hasExpired())
            return std::nullopt;
        // Polls every 100 ms between attempts.
        QThread::msleep(100);
    }
}
