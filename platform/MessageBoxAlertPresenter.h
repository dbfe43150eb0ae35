#pragma once

#include "platform/AlertPresenter.h"

// Alerts as application-modal QMessageBox dialogs; the beep through QApplication.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    int runModal(const AlertRequest &request) override;
    void beep() override;
};
