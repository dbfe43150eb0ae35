/*
 * Runs submitted jobs one at a time on a thread that submit() starts with the first job. run()
 * takes jobs from the shared deque under m_mutex; m_stopping, set by stop(), ends both the queuing
 * and the loop.
 */
#include "platform/SerialWorker.h"

#include "platform/WorkerThread.h"

SerialWorker::~SerialWorker()
{
    stop();
}

void SerialWorker::submit(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_jobs.push_back(std::move(job));
        if (!m_thread.joinable())
            m_thread = WorkerThread::start([this] { run(); });
    }
    m_wake.notify_one();
}

void SerialWorker::stop()
{
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
        thread = std::move(m_thread);
    }
    m_wake.notify_one();
    // Joined outside the lock, because run() must take the lock to see m_stopping and return.
    if (thread.joinable())
        thread.join();
}

void SerialWorker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping)
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Unlocked while the job runs, so submit() can queue more work in the meantime.
        lock.unlock();
        job();
        job = nullptr; // what the job holds goes on this thread, before the next wait
        lock.lock();
    }
}
