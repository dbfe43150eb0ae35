#pragma once

#include "server/feeds/FeedSource.h"
#include "server/history/HistoryRecorder.h"
#include "server/history/HistoryStore.h"

#include <QDateTime>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Reads each region's feed from the feed source every few seconds and records every document it
// has not seen: the demo's each minute, the live source's after each good poll (a failed poll
// leaves the old document, so nothing is recorded and a gap opens), a feed file when it changes.
// Asks the source for what the clients are served, so the history is never told anything else.
// Forgets what is older than a year once a day.
class HistoryPoller {
public:
    struct Config {
        std::shared_ptr<FeedSource> source;
        std::shared_ptr<HistoryStore> store;
        std::vector<Region> regions { Region::US, Region::EU };
        std::optional<quint64> demoSeed; // set: a region without history first gets the demo's week
        int demoDays = 7; // or as many days as this
        std::chrono::milliseconds interval { 20000 };
        std::function<QDateTime()> clock; // empty: the system clock
    };
    static constexpr qint64 kRetentionSeconds = 366LL * 86400;

    explicit HistoryPoller(Config config);
    ~HistoryPoller();
    HistoryPoller(const HistoryPoller &) = delete;
    HistoryPoller &operator=(const HistoryPoller &) = delete;

    void start();
    void stop();
    // One round on the calling thread: fills the demo's week the first time, then records each
    // region's document if it is new.
    void pollOnce();

    // nullptr for a region not polled.
    const HistoryRecorder *recorder(Region region) const;
    // Whether the first round is done (the demo's week is in the store).
    bool ready() const { return m_ready.load(std::memory_order_acquire); }

    static QString regionName(Region region);

private:
    struct Polled {
        Region region;
        std::unique_ptr<HistoryRecorder> recorder;
        std::shared_ptr<const FeedDocument> last;
    };
    QDateTime now() const;
    void run();

    const Config m_config;
    std::vector<Polled> m_polled;
    bool m_filled = false;
    qint64 m_prunedAt = 0;
    std::atomic<bool> m_ready { false };

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::atomic<bool> m_stopRequested { false };
    std::thread m_thread;
};
