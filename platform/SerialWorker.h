#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One long-lived thread that runs the jobs given to it one after another, in order. The thread is
// started with the first job and ends with stop() or the destructor.
class SerialWorker {
public:
    SerialWorker() = default;
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    // Queues job; nothing runs once stop() was called.
    void submit(std::function<void()> job);
    // Lets the running job end, drops the queued ones and joins the thread. Callers make the running
    // job end soon (a stop token of their own).
    void stop();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};
