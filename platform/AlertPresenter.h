#pragma once

#include <QString>
#include <QStringList>

// A modal alert: fixed title, message and buttons. The first button is the default one.
struct AlertRequest {
    QString title;
    QString message;
    QStringList buttons;
};

// Shows modal alerts and plays the system beep. The widget realisation uses QMessageBox; main hands
// one to each part that shows alerts, and tests hand in a fake that answers each alert.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Shows the alert and returns the index of the chosen button in request.buttons
    // (-1 when it was dismissed without a choice). Must be called on the UI thread.
    virtual int runModal(const AlertRequest &request) = 0;
    virtual void beep() = 0;
};
