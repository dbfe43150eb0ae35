#include "MessageBoxAlertPresenter.h"
#include "TWController.h"
#include "UnixSignalQuit.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Tarnwick"));
    app.setOrganizationName(QStringLiteral("Tarnwick"));
    // A tray application has no main window; closing a window must not end it.
    app.setQuitOnLastWindowClosed(false);

    MessageBoxAlertPresenter alerts;
    AlertPresenter::setInstance(&alerts);
    UnixSignalQuit quitSignals;
    TWController controller;
    controller.awakeFromNib();
    return app.exec();
}
