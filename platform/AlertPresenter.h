#pragma once

#include <QString>
#include <QStringList>

// A modal alert: fixed title, message and buttons. The first button is the default one.
struct AlertRequest {
    QString title;
    QString message;
    QStringList buttons;
};

// Shows modal alerts and plays the system beep. The widget realisation uses QMessageBox;
// tests install a fake that answers each alert.
class AlertPresenter {
public:
    virtual ~AlertPresenter();
    // Shows the alert and returns the index of the chosen button in request.buttons
    // (-1 when it was dismissed without a choice). Must be called on the UI thread.
    virtual int runModal(const AlertRequest &request) = 0;
    virtual void beep() = 0;

    // The presenter the application uses; set once at start-up (or by a test). A presenter that
    // is destroyed while installed is uninstalled.
    static AlertPresenter *instance();
    static void setInstance(AlertPresenter *presenter);
};
