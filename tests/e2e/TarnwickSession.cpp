/*
 * Builds one isolated run of the application and its reference server inside a temporary folder.
 * The constructor points HOME and each XDG folder at subfolders of that root and fixes time zone,
 * locale and display for the child environment. A test then writes feeds, starts the server (whose
 * reported URL goes into the settings file), writes settings, and starts the application, which
 * first starts the watcher so the application's status item has somewhere to register. The
 * registered item's service and menu path then feed menu(). The destructor stops the application
 * before the server and drops any private bus connection last.
 */
#include "tests/e2e/TarnwickSession.h"

#include "platform/PlistVariant.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>

#ifndef TARNWICK_BINARY
#error "TARNWICK_BINARY must name the tarnwick executable"
#endif
#ifndef TARNWICK_SERVER_BINARY
#error "TARNWICK_SERVER_BINARY must name the tarnwick-server executable"
#endif

namespace {

// Pairs of environment variable and subfolder name; each subfolder is created under the temporary
// root.
const char *const kFolders[][2] = { { "HOME", "home" }, { "XDG_CONFIG_HOME", "config" }, { "XDG_DATA_HOME", "data" },
    { "XDG_STATE_HOME", "state" }, { "XDG_CACHE_HOME", "cache" }, { "XDG_RUNTIME_DIR", "runtime" } };

} // namespace

TarnwickSession::TarnwickSession()
    : m_environment(QProcessEnvironment::systemEnvironment())
{
    for (const auto &folder : kFolders) {
        const QString path = m_root.filePath(QLatin1String(folder[1]));
        QDir().mkpath(path);
        m_environment.insert(QLatin1String(folder[0]), path);
    }
    // Owner-only access, as the XDG base directory rules require of XDG_RUNTIME_DIR.
    QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(feedsDir());
    // Replacing XDG_DATA_DIRS keeps the machine's system-wide data folders out of the
    // application's search.
    m_environment.insert(QStringLiteral("XDG_DATA_DIRS"), m_root.filePath(QStringLiteral("data-dirs")));
    m_environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    m_environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // skipReason() refuses to run a test when this variable is empty.
    m_environment.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("TARNWICK_TEST_DISPLAY"));
    // With no Wayland display in its environment the child uses only the X display named above.
    m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Plenty of log lines help when a run fails; they go to the log file only.
    m_environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarnwick.*=true"));
}

TarnwickSession::~TarnwickSession()
{
    // The application stops first, with up to 10 s to quit, then the server, then the private bus
    // connection.
    stopTarnwick(10000);
    if (m_server)
        m_server->stop(5000);
    if (!m_busConnection.isEmpty())
        QDBusConnection::disconnectFromBus(m_busConnection);
}

bool TarnwickSession::setBusAddress(const QString &address, QString *error)
{
    // The object's address in hex makes the connection name unique per session, for example
    // "tarnwick-session-1f" for an object at 0x1f.
    m_busConnection = QStringLiteral("tarnwick-session-%1").arg(quintptr(this), 0, 16);
    if (!QDBusConnection::connectToBus(address, m_busConnection).isConnected()) {
        if (error)
            *error = QStringLiteral("no bus at %1").arg(address);
        return false;
    }
    // Only after a successful connection does the child environment and the watcher move to the
    // new bus.
    m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    m_watcher.setBusAddress(address);
    return true;
}

QDBusConnection TarnwickSession::bus() const
{
    // Until setBusAddress() succeeds, watcher calls and property reads go over the test's own
    // session bus.
    return m_busConnection.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(m_busConnection);
}

QString TarnwickSession::skipReason()
{
    if (qEnvironmentVariableIsEmpty("TARNWICK_TEST_DISPLAY"))
        return QStringLiteral("TARNWICK_TEST_DISPLAY is not set: end-to-end tests need an X server (scripts/test "
                              "starts Xvfb and sets it)");
    if (!QDBusConnection::sessionBus().isConnected())
        return QStringLiteral("no D-Bus session bus: run the tests under dbus-run-session (scripts/test does)");
    return {};
}

QString TarnwickSession::feedsDir() const
{
    return m_root.filePath(QStringLiteral("feeds"));
}

QString TarnwickSession::configHome() const
{
    return m_root.filePath(QStringLiteral("config"));
}

QString TarnwickSession::settingsPath() const
{
    return configHome() + QStringLiteral("/tarnwick/tarnwick.plist");
}

bool TarnwickSession::writeFeed(const QString &region, const QByteArray &xml)
{
    QSaveFile file(feedsDir() + QLatin1Char('/') + region + QStringLiteral(".xml"));
    // QSaveFile writes to a temporary file and renames it on commit(); a failed open or short
    // write skips commit(), leaving any previous feed in place.
    return file.open(QIODevice::WriteOnly) && file.write(xml) == xml.size() && file.commit();
}

std::optional<QString> TarnwickSession::startServer(QString *error)
{
    m_server = std::make_unique<TestProcess>(m_root.filePath(QStringLiteral("server.log")));
    QDir().mkpath(m_root.filePath(QStringLiteral("server-data")));
    // Port 0 lets the server choose a free port, which it then reports in its log.
    const QStringList arguments { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--feeds"), feedsDir(),
        QStringLiteral("--data"), m_root.filePath(QStringLiteral("server-data")) };
    if (!m_server->start(QStringLiteral(TARNWICK_SERVER_BINARY), arguments, m_environment)) {
        if (error)
            *error = QStringLiteral("tarnwick-server did not start");
        return std::nullopt;
    }
    // waitForOutput matches line by line, so ^ anchors at each line start; "listening on X more"
    // yields X as the URL.
    const auto match = m_server->waitForOutput(QRegularExpression(QStringLiteral("^listening on (\\S+)")), 30000);
    if (!match) {
        if (error)
            *error = QStringLiteral("tarnwick-server did not say where it listens:\n") + m_server->output();
        return std::nullopt;
    }
    // Kept for writeSettings(), whose ServerURL is empty if the server was never started.
    m_baseUrl = match->captured(1);
    return m_baseUrl;
}

bool TarnwickSession::writeSettings(const QVariantMap &values)
{
    // Defaults first, then values overwrite same keys: values {Region: 3} gives Region 3, Update 0
    // and the server's URL.
    QVariantMap settings { { QStringLiteral("ServerURL"), m_baseUrl }, { QStringLiteral("Update"), qint64(0) },
        { QStringLiteral("Region"), qint64(0) } };
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.insert(it.key(), it.value());
    QDir().mkpath(QFileInfo(settingsPath()).path());
    QSaveFile file(settingsPath());
    const QByteArray bytes = PlistVariant::toData(settings, PlistVariant::Format::Xml);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QVariantMap TarnwickSession::settings() const
{
    QFile file(settingsPath());
    // A missing file and an unparsable one both yield an empty map.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto value = PlistVariant::fromData(file.readAll());
    return value ? value->toMap() : QVariantMap();
}

bool TarnwickSession::startWatcher(QString *error)
{
    return m_watcher.start(error);
}

bool TarnwickSession::startTarnwick(QString *error, int milliseconds)
{
    // The watcher must own its name before the application starts, so the application finds a
    // panel at once.
    if (!startWatcher(error))
        return false;
    m_tarnwick = std::make_unique<TestProcess>(m_root.filePath(QStringLiteral("tarnwick.log")));
    if (!m_tarnwick->start(QStringLiteral(TARNWICK_BINARY), {}, m_environment)) {
        if (error)
            *error = QStringLiteral("tarnwick did not start");
        return false;
    }
    m_item = m_watcher.waitForItem(milliseconds);
    if (!m_item) {
        if (error)
            *error = QStringLiteral("tarnwick registered no status item; its log:\n") + m_tarnwick->output();
        return false;
    }
    // The default path stays when the Get fails, returns nothing, or names an empty path or "/".
    m_menuPath = QStringLiteral("/MenuBar");
    QDBusMessage get = QDBusMessage::createMethodCall(
        m_item->service, m_item->path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage reply = bus().call(get, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        // Properties.Get wraps the value in a D-Bus variant, which has to be unwrapped before
        // reading the object path.
        const QVariant menu = reply.arguments().first().value<QDBusVariant>().variant();
        const QString path = menu.value<QDBusObjectPath>().path();
        if (!path.isEmpty() && path != QLatin1String("/"))
            m_menuPath = path;
    }
    return true;
}

bool TarnwickSession::startTarnwickBeforePanel(QString *error, int milliseconds)
{
    // No watcher is started here, so the application finds no panel; m_item keeps whatever it held
    // before.
    m_tarnwick = std::make_unique<TestProcess>(m_root.filePath(QStringLiteral("tarnwick.log")));
    m_menuPath = QStringLiteral("/MenuBar");
    if (!m_tarnwick->start(QStringLiteral(TARNWICK_BINARY), {}, m_environment)) {
        if (error)
            *error = QStringLiteral("tarnwick did not start");
        return false;
    }
    // Also fails when the application exits before writing that line.
    if (!m_tarnwick->waitForOutput(
            QRegularExpression(QStringLiteral("no panel hosts status items yet")), milliseconds)) {
        if (error)
            *error = QStringLiteral("tarnwick did not wait for a panel; its log:\n") + m_tarnwick->output();
        return false;
    }
    return true;
}

bool TarnwickSession::restartWatcher(QString *error, int milliseconds)
{
    // m_item is cleared so menu() cannot use the old registration while the new watcher waits.
    m_watcher.stop();
    m_item.reset();
    // A panel takes a moment to come back; the application must not depend on a quick return.
    QThread::msleep(500);
    if (!m_watcher.start(error))
        return false;
    m_item = m_watcher.waitForItem(milliseconds);
    if (!m_item) {
        if (error)
            *error = QStringLiteral("tarnwick did not register with the new watcher");
        return false;
    }
    return true;
}

DBusMenuReader TarnwickSession::menu() const
{
    // With no registered item the reader gets an empty service name.
    return DBusMenuReader(m_item ? m_item->service : QString(), m_menuPath, m_busConnection);
}

int TarnwickSession::stopTarnwick(int graceMilliseconds)
{
    // -1 when the application was never started in this session.
    return m_tarnwick ? m_tarnwick->stop(graceMilliseconds) : -1;
}
