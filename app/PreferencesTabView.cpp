#include "app/PreferencesTabView.h"

#include <QTabBar>

PreferencesTabView::PreferencesTabView(QWidget *parent)
    : QTabWidget(parent)
{
    // QTabWidget shows the new page from its tab bar's currentChanged. Slots run in the order they
    // were connected, so a connection made before the bar is handed over runs before the page shows.
    auto *bar = new QTabBar(this);
    bar->setObjectName(QStringLiteral("qt_tabwidget_tabbar"));
    bar->setDrawBase(false);
    connect(bar, &QTabBar::currentChanged, this, &PreferencesTabView::willSelect);
    setTabBar(bar);
}
