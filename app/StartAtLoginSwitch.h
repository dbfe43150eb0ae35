#pragma once

#include <QObject>
#include <QPointer>

class AlertPresenter;
class QCheckBox;

// "Start Tarnwick when I log in": the check box writes or removes the autostart entry at once, and
// shows what the autostart folder holds each time it is refreshed, so it is true even after the
// player changed the entry with another tool. It is not one of the committed preferences. A failed
// change beeps through alerts (the plain system beep without one).
class StartAtLoginSwitch : public QObject {
    Q_OBJECT

public:
    StartAtLoginSwitch(QCheckBox *checkBox, AlertPresenter *alerts, QObject *parent = nullptr);

    // Reads the state from the autostart folder into the check box.
    void refresh();

private:
    void switchTo(bool enabled);

    QPointer<QCheckBox> m_checkBox;
    AlertPresenter *m_alerts;
};
