#pragma once

#include "app/TWController.h"

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QVariant>
#include <mutex>

// The status menu written down as text: "-" for a separator, "Title >" for an item with a submenu.
inline QStringList menuTitles(const QMenu *menu)
{
    QStringList titles;
    if (!menu)
        return titles;
    for (const QAction *item : menu->actions()) {
        if (item->isSeparator())
            titles << QStringLiteral("-");
        else if (item->menu())
            titles << StatusMenu::titleOf(item) + QStringLiteral(" >");
        else
            titles << StatusMenu::titleOf(item);
    }
    return titles;
}

// The titles of the server items in a realm group's submenu.
inline QStringList groupTitles(const QMenu *menu, const QString &group)
{
    const QAction *item = StatusMenu::itemWithTitle(menu, group);
    return item && item->menu() ? menuTitles(item->menu()) : QStringList { QStringLiteral("(no group)") };
}

inline QString serverTooltip(const QMenu *menu, const QString &group, const QString &server)
{
    const QAction *groupItem = StatusMenu::itemWithTitle(menu, group);
    const QAction *item = groupItem ? StatusMenu::itemWithTitle(groupItem->menu(), server) : nullptr;
    return item ? item->toolTip() : QStringLiteral("(no item)");
}

inline int countTitlesStartingWith(const QMenu *menu, const QString &prefix)
{
    int count = 0;
    for (const QString &title : menuTitles(menu))
        count += title.startsWith(prefix) ? 1 : 0;
    return count;
}

// Each loadChanged signal recorded by spy as "Name previous->new", in order; the spy is emptied.
inline QStringList takeLoadChanges(QList<QList<QVariant>> &spy)
{
    QStringList list;
    for (const QList<QVariant> &change : spy)
        list << QStringLiteral("%1 %2->%3")
                    .arg(change.at(0).toString(), change.at(1).toString(), change.at(2).toString());
    spy.clear();
    return list;
}

// The controller's server records as "Name load/previous", in list order.
inline QString serverRecords(TWController &controller)
{
    QStringList list;
    for (const FWWoWServer &server : controller.refresh().serverRecords())
        list << QStringLiteral("%1 %2/%3")
                    .arg(server.serverName(), QString::number(server.loads()), QString::number(server.previousLoad()));
    return list.join(QStringLiteral(", "));
}
