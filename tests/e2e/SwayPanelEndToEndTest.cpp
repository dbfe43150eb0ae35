// The real application on sway with waybar's tray, a panel that hosts only StatusNotifierItems,
// started as at a login where the panel comes after the application (5 s later), then killed and
// started again: the item registers with waybar's watcher each time, its menu answers, and a
// screenshot of the bar (grim) shows the icon. Run under with_sway_as_user.sh; with
// TARNWICK_SCREENSHOT_DIR set, the bar's screenshot is saved there.

#include "tests/e2e/E2eHarness.h"
#include "tests/fakes/FeedDocument.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
// waybar's bar: its background, and the fill of the "servermedium" status image the test's default
// server shows (an orange octagon), which nothing else on the screen has.
const QColor kBarBackground(0x20, 0x30, 0x40);
const QColor kMediumFill(0xe6, 0x9f, 0x00);
constexpr int kBarHeight = 30;

QString swayDisplay()
{
    return qEnvironmentVariable("TARNWICK_TEST_SWAY_DISPLAY");
}

// The bus name of each item registered with the watcher ("name/path" or "name"), empty when no
// watcher answers.
QStringList registeredItems()
{
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcher << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant().toStringList();
}

// The registered item that belongs to process pid, as a bus name; empty when none does.
QString itemOfProcess(qint64 pid)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    for (const QString &item : registeredItems()) {
        const QString service = item.section(QLatin1Char('/'), 0, 0);
        const QDBusReply<uint> owner = bus->servicePid(service);
        if (owner.isValid() && qint64(owner.value()) == pid)
            return service;
    }
    return {};
}

bool watcherPresent()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kWatcher).value();
}

// Takes a screenshot of the whole output with grim; a null image when grim fails.
QImage screenshot(const QString &path)
{
    QProcess grim;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), swayDisplay());
    grim.setProcessEnvironment(environment);
    grim.start(QStringLiteral("grim"), { path });
    if (!grim.waitForFinished(15000) || grim.exitCode() != 0)
        return {};
    return QImage(path);
}

bool near(QRgb pixel, const QColor &colour, int tolerance)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance
        && std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// How many pixels of the bar show the icon's fill, and how many the bar's own background (to tell
// a bar that is not drawn at all from one without the icon).
struct BarPixels {
    int icon = 0;
    int background = 0;
};
BarPixels barPixels(const QImage &shot)
{
    BarPixels counted;
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < std::min(kBarHeight, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (near(pixel, kMediumFill, 40))
                ++counted.icon;
            else if (near(pixel, kBarBackground, 8))
                ++counted.background;
        }
    }
    return counted;
}

class SwayPanelEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (swayDisplay().isEmpty())
            GTEST_SKIP() << "no sway: run under with_sway_as_user.sh";
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
    }

    void TearDown() override
    {
        if (HasFailure()) {
            if (m_session.tarnwick())
                std::cerr << "---- tarnwick log ----\n" << m_session.tarnwick()->output().toStdString() << std::endl;
            if (m_waybar)
                std::cerr << "---- waybar log ----\n" << m_waybar->output().toStdString() << std::endl;
        }
        if (m_waybar)
            m_waybar->stop(5000);
    }

    bool startWaybar()
    {
        const QString config = m_session.root() + QStringLiteral("/waybar.json");
        const QString style = m_session.root() + QStringLiteral("/waybar.css");
        QFile(config).remove();
        QFile(style).remove();
        QFile configFile(config);
        QFile styleFile(style);
        if (!configFile.open(QIODevice::WriteOnly) || !styleFile.open(QIODevice::WriteOnly))
            return false;
        configFile.write(R"({ "layer": "top", "position": "top", "height": 30,
  "modules-left": [], "modules-center": [], "modules-right": ["tray"],
  "tray": { "icon-size": 22, "spacing": 6 } })");
        styleFile.write("* { border: none; border-radius: 0; font-family: \"DejaVu Sans\"; font-size: 12px; }\n"
                        "window#waybar { background: #203040; }\n");
        configFile.close();
        styleFile.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), swayDisplay());
        environment.remove(QStringLiteral("DISPLAY"));
        m_waybar
            = std::make_unique<TestProcess>(m_session.root() + QStringLiteral("/waybar-%1.log").arg(++m_waybarRuns));
        return m_waybar->start(
            QStringLiteral("waybar"), { QStringLiteral("-c"), config, QStringLiteral("-s"), style }, environment);
    }

    TarnwickSession m_session;
    std::unique_ptr<TestProcess> m_waybar;
    int m_waybarRuns = 0;
};

} // namespace

TEST_F(SwayPanelEndToEnd, WaybarThatStartsLateAndRestartsShowsTheItemEachTime)
{
    QString error;
    ASSERT_TRUE(m_session.writeFeed(QStringLiteral("us"),
        feedXml({ { QStringLiteral("united states"),
            { { QStringLiteral("Aegwynn"), QStringLiteral("PVP"), QStringLiteral("Medium"),
                QStringLiteral("Online") } } } })));
    ASSERT_TRUE(m_session.startServer(&error)) << error.toStdString();
    ASSERT_TRUE(m_session.writeSettings({ { QStringLiteral("defaultServer"), QStringLiteral("Aegwynn") } }));
    QProcessEnvironment &environment = m_session.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), swayDisplay());
    environment.remove(QStringLiteral("DISPLAY"));
    // Qt's libraries keep no frame pointers: only the slow unwinder reaches the frame that names a
    // leak inside QtDBus that the suppressions list (LeakSanitizer matches on it).
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":fast_unwind_on_malloc=0"));
    ASSERT_FALSE(watcherPresent()) << "a panel is already on this bus";
    QElapsedTimer sinceStart;
    sinceStart.start();
    ASSERT_TRUE(m_session.startTarnwickBeforePanel(&error)) << error.toStdString();
    ASSERT_TRUE(m_session.tarnwick()->waitForOutput(QRegularExpression(QStringLiteral("menu built with")), 60000));
    // The panel comes 5 s after the application, as a slow login's panel does.
    QThread::msleep(std::max<qint64>(0, 5000 - sinceStart.elapsed()));
    const qint64 pid = m_session.tarnwick()->pid();

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(startWaybar());
        QElapsedTimer clock;
        clock.start();
        QString item;
        const QDeadlineTimer registration(30000);
        while (item.isEmpty() && !registration.hasExpired()) {
            item = itemOfProcess(pid);
            if (item.isEmpty())
                QThread::msleep(50);
        }
        ASSERT_FALSE(item.isEmpty()) << "no item of tarnwick registered with waybar; registered: "
                                     << registeredItems().join(u' ').toStdString();
        std::cout << "waybar " << run << ": item registered " << clock.elapsed() << " ms after waybar started"
                  << std::endl;
        const auto menu = DBusMenuReader(item, QStringLiteral("/MenuBar")).layout(&error);
        ASSERT_TRUE(menu) << error.toStdString();
        EXPECT_TRUE(menu->find(QStringLiteral("Quit"))) << menu->childLabels().join(u'|').toStdString();

        // waybar draws the icon once it has read the item's pixmaps.
        const QString shotPath = m_session.root() + QStringLiteral("/bar-%1.png").arg(run);
        QImage shot;
        BarPixels pixels;
        const QDeadlineTimer drawn(20000);
        while (!drawn.hasExpired()) {
            shot = screenshot(shotPath);
            pixels = barPixels(shot);
            if (pixels.icon >= 40)
                break;
            QThread::msleep(250);
        }
        ASSERT_FALSE(shot.isNull()) << "grim took no screenshot";
        EXPECT_GT(pixels.background, 1000) << "waybar's bar is not on the screen";
        EXPECT_GE(pixels.icon, 40) << "the icon is not in the bar (" << pixels.icon << " pixels of its colour)";
        const QString shots = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
        if (run == 1 && !shots.isEmpty()) {
            // The bar and a little of the screen below it, enough to show where the icon sits.
            shot.copy(0, 0, shot.width(), kBarHeight * 2).save(shots + QStringLiteral("/waybar-tray.png"));
        }

        // The panel goes away (a crash, an update, a session reload) and comes back.
        m_waybar->stop(5000);
        const QDeadlineTimer gone(10000);
        while (watcherPresent() && !gone.hasExpired())
            QThread::msleep(50);
        ASSERT_FALSE(watcherPresent()) << "waybar's watcher stayed after waybar ended";
        QThread::msleep(1000);
    }
    EXPECT_EQ(m_session.tarnwick()->output().count(QStringLiteral("status item made")), 1);
    EXPECT_EQ(m_session.stopTarnwick(), 0);
}
