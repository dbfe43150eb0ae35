// Crossing to the application's thread: order, waiting, and every way a waiting worker is released.

#include "platform/UiThread.h"
#include "platform/SerialWorker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Serves the application's events until done() holds or the time is up.
bool serveEventsUntil(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs body on a worker thread while this thread serves events; the worker's answer.
bool onWorker(const std::function<bool()> &body)
{
    std::atomic<bool> finished { false };
    bool answer = false;
    std::thread worker([&] {
        answer = body();
        finished = true;
    });
    EXPECT_TRUE(serveEventsUntil([&] { return finished.load(); }));
    worker.join();
    return answer;
}

TEST(UiThread, WorkRunsOnTheApplicationsThreadInPostingOrderAndIsWaitedFor)
{
    const QThread *ui = QThread::currentThread();
    std::vector<int> order;
    bool ranOnUi = false;
    const bool ran = onWorker([&] {
        UiThread::post(nullptr, [&] { order.push_back(1); });
        UiThread::post(nullptr, [&] { order.push_back(2); });
        return UiThread::runAndWait([&] {
            order.push_back(3);
            ranOnUi = QThread::currentThread() == ui;
        });
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(ranOnUi);
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));

    // On the application's thread itself it runs at once; a post never does.
    int calls = 0;
    EXPECT_TRUE(UiThread::runAndWait([&] { ++calls; }));
    UiThread::post(nullptr, [&] { ++calls; });
    EXPECT_EQ(calls, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
}

TEST(UiThread, PostedWorkIsDroppedWithItsContext)
{
    int calls = 0;
    auto context = std::make_unique<QObject>();
    UiThread::post(context.get(), [&] { ++calls; });
    context.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST(UiThread, AStopReleasesAWaiterAndTheWorkNeverRuns)
{
    std::stop_source stop;
    std::atomic<bool> returned { false };
    bool ran = true;
    bool workRan = false;
    std::thread worker([&] {
        ran = UiThread::runAndWait([&] { workRan = true; }, stop.get_token());
        returned = true;
    });
    // No events are served here: the work waits in the queue.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(returned.load());
    stop.request_stop();
    worker.join();
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_FALSE(workRan) << "a waiter that gave up leaves no work behind";

    EXPECT_FALSE(onWorker([&] { return UiThread::runAndWait([&] { workRan = true; }, stop.get_token()); }))
        << "stopped before it began";
    EXPECT_FALSE(workRan);
}

TEST(UiThread, StartedWorkEndsWithItsDoneOrWhenEveryCopyIsDropped)
{
    std::shared_ptr<UiThread::Done> kept = std::make_shared<UiThread::Done>();
    std::atomic<bool> returned { false };
    bool answer = false;
    std::thread worker([&] {
        answer = UiThread::startAndWait([kept](UiThread::Done done) { *kept = std::move(done); });
        returned = true;
    });
    // Started on this thread, not ended: the worker still waits.
    EXPECT_TRUE(serveEventsUntil([&] { return bool(*kept); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned.load());
    (*kept)();
    worker.join();
    EXPECT_TRUE(answer);

    // Work that drops its Done uncalled has ended too.
    EXPECT_TRUE(onWorker([] { return UiThread::startAndWait([](UiThread::Done) {}); }));

    // On the application's thread a later Done is waited for in a local loop.
    bool ended = false;
    EXPECT_TRUE(UiThread::startAndWait([&](UiThread::Done done) {
        UiThread::post(nullptr, [&ended, done] {
            ended = true;
            done();
        });
    }));
    EXPECT_TRUE(ended);
}

TEST(SerialWorker, RunsJobsInOrderOnOneThreadAndDropsQueuedOnesAtStop)
{
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    auto record = [&](int n) {
        std::lock_guard lock(mutex);
        order.push_back(n);
        threads.push_back(std::this_thread::get_id());
    };
    {
        SerialWorker worker;
        for (int n = 0; n < 5; ++n)
            worker.submit([&record, n] { record(n); });
        std::atomic<bool> release { false };
        worker.submit([&] {
            while (!release.load())
                std::this_thread::sleep_for(1ms);
        });
        worker.submit([&record] { record(99); });
        while (true) {
            std::lock_guard lock(mutex);
            if (order.size() == 5)
                break;
        }
        std::thread stopper([&] { worker.stop(); });
        std::this_thread::sleep_for(50ms);
        release = true;
        stopper.join();
        worker.submit([&record] { record(100); });
    }
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4 }));
    ASSERT_FALSE(threads.empty());
    for (const std::thread::id id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

// A release is final for the application, so this case comes last in its own binary.
TEST(UiThreadAtQuit, QuittingReleasesEveryWaiterAndLaterWaitsReturnAtOnce)
{
    std::atomic<int> returned { 0 };
    std::atomic<int> succeeded { 0 };
    std::vector<std::thread> workers;
    for (int n = 0; n < 3; ++n) {
        workers.emplace_back([&, n] {
            const bool ran
                = n == 0 ? UiThread::runAndWait([] {}) : UiThread::startAndWait([](UiThread::Done done) { done(); });
            succeeded += ran ? 1 : 0;
            ++returned;
        });
    }
    // This thread serves no events, as after the end of the main loop.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(returned.load(), 0);
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    for (std::thread &worker : workers)
        worker.join();
    EXPECT_EQ(returned.load(), 3);
    EXPECT_EQ(succeeded.load(), 0);
    EXPECT_TRUE(UiThread::released());
    EXPECT_FALSE(onWorker([] { return UiThread::runAndWait([] {}); }));
}

} // namespace
