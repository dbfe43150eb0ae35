// The yardstick for tarnwick's resident memory: a Qt Widgets tray program with one SVG image and
// an empty menu, nothing else.

#include "app/MenuImages.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    QMenu menu;
    QSystemTrayIcon item;
    item.setIcon(MenuImages::shared().serverdown);
    item.setContextMenu(&menu);
    item.show();
    return app.exec();
}
