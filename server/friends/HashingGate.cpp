/*
 * Limits how many password hashes run at once and how many callers may queue for a turn. enter
 * gives a Pass that holds a slot until it is destroyed. It gives a null Pass when the queue is
 * full or the wait runs out. leave frees the slot and wakes one waiter. enterWaiting and
 * leaveWaiting count a waiter without taking a slot.
 */
#include "server/friends/HashingGate.h"

#include <algorithm>

HashingGate::HashingGate(std::size_t running, std::size_t waiting, std::chrono::milliseconds maxWait)
    : m_slots(std::max<std::size_t>(running, 1))
    , m_waiting(waiting)
    , m_maxWait(maxWait)
{
}

HashingGate::Pass::~Pass()
{
    if (m_gate)
        m_gate->leave();
}

HashingGate::Pass HashingGate::enter()
{
    std::unique_lock lock(m_mutex);
    if (m_running < m_slots) {
        ++m_running;
        return Pass(this);
    }
    if (m_queued >= m_waiting)
        return Pass(nullptr);
    ++m_queued;
    // The predicate rechecks the count after each wake, so a spurious wake or a slot taken first
    // goes back to waiting.
    const bool freed = m_freed.wait_for(lock, m_maxWait, [this] { return m_running < m_slots; });
    --m_queued;
    if (!freed)
        return Pass(nullptr);
    ++m_running;
    return Pass(this);
}

void HashingGate::leave()
{
    {
        std::lock_guard lock(m_mutex);
        --m_running;
    }
    m_freed.notify_one();
}

bool HashingGate::enterWaiting()
{
    std::lock_guard lock(m_mutex);
    if (m_queued >= m_waiting)
        return false;
    ++m_queued;
    return true;
}

void HashingGate::leaveWaiting()
{
    std::lock_guard lock(m_mutex);
    --m_queued;
}
