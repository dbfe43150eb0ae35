/*
 * Thread-safe recording fake: setNextAnswer queues button indices, and runModal logs each request
 * and takes the oldest queued index, or 0 when none is queued. beep only counts, and every member
 * locks the same mutex.
 */
#include "tests/fakes/FakeAlertPresenter.h"

void FakeAlertPresenter::setNextAnswer(int buttonIndex)
{
    std::lock_guard lock(m_mutex);
    m_answers.append(buttonIndex);
}

int FakeAlertPresenter::runModal(const AlertRequest &request)
{
    std::lock_guard lock(m_mutex);
    m_alerts.append(request);
    return m_answers.isEmpty() ? 0 : m_answers.takeFirst();
}

void FakeAlertPresenter::beep()
{
    std::lock_guard lock(m_mutex);
    ++m_beeps;
}

QList<AlertRequest> FakeAlertPresenter::alerts() const
{
    std::lock_guard lock(m_mutex);
    return m_alerts;
}

int FakeAlertPresenter::beeps() const
{
    std::lock_guard lock(m_mutex);
    return m_beeps;
}
