#pragma once

#include "platform/AlertPresenter.h"

#include <QList>
#include <mutex>

// Records every alert and answers it with the queued button indices (default: 0, the first button).
class FakeAlertPresenter : public AlertPresenter {
public:
    void setNextAnswer(int buttonIndex);
    int runModal(const AlertRequest &request) override;
    void beep() override;

    QList<AlertRequest> alerts() const;
    int beeps() const;

private:
    mutable std::mutex m_mutex;
    QList<int> m_answers;
    QList<AlertRequest> m_alerts;
    int m_beeps = 0;
};
