/*
 * The box shows the autostart state from the start, and each click writes the entry and then reads
 * the state back into the box.
 */
#include "app/StartAtLoginSwitch.h"

#include "platform/AlertPresenter.h"
#include "platform/AutostartEntry.h"

#include <QApplication>
#include <QCheckBox>

StartAtLoginSwitch::StartAtLoginSwitch(QCheckBox *checkBox, AlertPresenter *alerts, QObject *parent)
    : QObject(parent)
    , m_checkBox(checkBox)
    , m_alerts(alerts)
{
    // Connected to clicked and not toggled, so the setChecked in refresh does not call switchTo
    // again.
    connect(m_checkBox, &QCheckBox::clicked, this, &StartAtLoginSwitch::switchTo);
    refresh();
}

void StartAtLoginSwitch::refresh()
{
    // The QPointer is null once the box is deleted, and then nothing is shown.
    if (m_checkBox)
        m_checkBox->setChecked(AutostartEntry::isEnabled());
}

void StartAtLoginSwitch::switchTo(bool enabled)
{
    // A failed write only beeps; the refresh below puts the box back to the real state.
    if (!AutostartEntry::setEnabled(enabled, QCoreApplication::applicationFilePath())) {
        if (m_alerts)
            m_alerts->beep();
        else
            QApplication::beep();
    }
    // Whatever happened, the box shows what the folder now says.
    refresh();
}
