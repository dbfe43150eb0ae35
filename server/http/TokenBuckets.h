#pragma once

#include <QtGlobal>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

// One token bucket per key (an account name, a client address): a key may spend burst tokens at
// once and earns perSecond back, so a stranger repeating a costly request gets its own share and
// no more. The table holds at most capacity keys; a new key past it takes the place of the one
// used longest ago, whose bucket has refilled the most, so a stranger making up keys can push out
// only those idle longer than all of his, never start every bucket afresh. Thread-safe.
class TokenBuckets {
public:
    struct Rule {
        double burst;
        double perSecond;
    };
    explicit TokenBuckets(Rule rule, std::size_t capacity = 100'000);

    // 0 when a token was taken for the key, else the whole seconds until one will be there.
    qint64 take(const std::string &key, double now);
    // Returns a token taken for a request that turned out to cost nothing worth limiting.
    void giveBack(const std::string &key, double now);

private:
    struct Bucket {
        double tokens;
        double updated;
        std::list<std::string>::iterator used;
    };
    // Under m_mutex.
    void refill(Bucket &bucket, double now) const;

    const Rule m_rule;
    const std::size_t m_capacity;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
    // The keys, the one used longest ago first.
    std::list<std::string> m_used;
};
