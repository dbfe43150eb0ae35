/*
 * Helpers that read the controller's menu: top items by position, server items by group and server
 * title through StatusMenu lookups, and images by icon cacheKey. The fixture removes the stored
 * favourites and default server, then builds a fresh controller with its status item; parse turns
 * feed realms into XML and runs a refresh. restart and TearDown flush deferred deletions after
 * dropping the controller.
 */
#include "tests/menu/MenuTestSupport.h"

#include "platform/UserDefaults.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>

QStringList labelsOf(const QMenu *menu)
{
    QStringList labels;
    // A missing submenu yields an empty list, so it compares equal to an empty one.
    if (!menu)
        return labels;
    const QList<QAction *> items = menu->actions();
    for (const QAction *item : items)
        labels.append(item->isSeparator() ? QStringLiteral("-") : StatusMenu::titleOf(item));
    return labels;
}

QAction *topItem(const TWController &controller, qsizetype position)
{
    const QList<QAction *> items = controller.statusMenu().menu()->actions();
    // A position past the end gives null rather than an out-of-range read.
    return position < items.size() ? items.at(position) : nullptr;
}

QAction *serverItem(const TWController &controller, const QString &group, const QString &server)
{
    const QAction *groupItem = StatusMenu::itemWithTitle(controller.statusMenu().menu(), group);
    if (!groupItem || !groupItem->menu())
        return nullptr;
    return StatusMenu::itemWithTitle(groupItem->menu(), server);
}

qint64 imageOf(const QAction *item)
{
    // A missing item yields 0, a key no shared image is expected to have.
    return item ? item->icon().cacheKey() : 0;
}

qint64 statusImageOf(const TWController &controller)
{
    return controller.statusMenu().statusItem()->icon().cacheKey();
}

void MenuTest::SetUp()
{
    UserDefaults::standard().remove(QStringLiteral("favorites"));
    UserDefaults::standard().remove(QStringLiteral("defaultServer"));
    restart();
}

void MenuTest::TearDown()
{
    m_controller.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void MenuTest::restart()
{
    m_controller.reset();
    // Runs pending deleteLater calls so objects of the old controller are gone before the new one
    // is built.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_controller = std::make_unique<TWController>();
    // The status item must exist before a refresh can set its image.
    m_controller->statusMenu().createStatusItem();
}

void MenuTest::parse(const QList<FeedRealm> &realms, const QString &updated)
{
    m_controller->refresh().refreshWith(feedXml(realms, updated));
}

void MenuTest::setStored(const QString &key, const QVariant &value)
{
    // ASSERT_TRUE here only returns from this helper; the test carries on, but the failure is
    // still recorded.
    ASSERT_TRUE(UserDefaults::standard().setObject(key, value));
}

QVariant MenuTest::stored(const QString &key) const
{
    return UserDefaults::standard().object(key);
}
