/*
 * Keeps one rate-limit bucket per key in a hash map, with a list that orders the keys by last use.
 * take spends a token or reports the wait, and giveBack refunds one; both run under one mutex.
 */
#include "server/http/TokenBuckets.h"

#include <algorithm>
#include <cmath>

TokenBuckets::TokenBuckets(Rule rule, std::size_t capacity)
    : m_rule(rule)
    , m_capacity(capacity)
{
}

void TokenBuckets::refill(Bucket &bucket, double now) const
{
    // Adds the elapsed time times perSecond, capped at burst. A now earlier than the last update
    // adds nothing and never moves updated back.
    if (now > bucket.updated)
        bucket.tokens = std::min(m_rule.burst, bucket.tokens + (now - bucket.updated) * m_rule.perSecond);
    bucket.updated = std::max(bucket.updated, now);
}

qint64 TokenBuckets::take(const std::string &key, double now)
{
    std::lock_guard lock(m_mutex);
    auto found = m_buckets.find(key);
    if (found == m_buckets.end()) {
        // When the table is full, the key used longest ago is dropped. A capacity of 0 acts as 1.
        if (m_buckets.size() >= std::max<std::size_t>(m_capacity, 1)) {
            m_buckets.erase(m_used.front());
            m_used.pop_front();
        }
        m_used.push_back(key);
        found = m_buckets.emplace(key, Bucket { m_rule.burst, now, std::prev(m_used.end()) }).first;
    } else {
        m_used.splice(m_used.end(), m_used, found->second.used);
    }
    Bucket &bucket = found->second;
    refill(bucket, now);
    if (bucket.tokens >= 1) {
        bucket.tokens -= 1;
        return 0;
    }
    // For example, 0.25 tokens at 0.5 per second gives (1 - 0.25) / 0.5 = 1.5, rounded up to 2
    // seconds. It is never 0, so a refusal cannot read as a grant.
    return std::max<qint64>(1, qint64(std::ceil((1 - bucket.tokens) / m_rule.perSecond)));
}

void TokenBuckets::giveBack(const std::string &key, double now)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_buckets.find(key);
    if (found == m_buckets.end())
        return;
    refill(found->second, now);
    // A key evicted since its take gets nothing back. The refund is capped at burst and leaves the
    // key's place in the use order alone.
    found->second.tokens = std::min(m_rule.burst, found->second.tokens + 1);
}
