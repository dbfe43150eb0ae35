#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

// Password hashing takes a core and 64 MiB for a tenth of a second, and a stranger can ask for it
// with every wrong password. The gate lets at most `slots` hashes run at once and `waiting` more
// wait, each for at most maxWait; the server's pool holds that many threads on top of the ones
// that answer remembered credentials, so polls are never queued behind hashing. Thread-safe.
class HashingGate {
public:
    HashingGate(std::size_t running, std::size_t waiting, std::chrono::milliseconds maxWait);

    // Holds a slot while it lives.
    class Pass {
    public:
        explicit Pass(HashingGate *gate)
            : m_gate(gate)
        {
        }
        Pass(Pass &&other) noexcept
            : m_gate(other.m_gate)
        {
            other.m_gate = nullptr;
        }
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;
        Pass &operator=(Pass &&) = delete;
        ~Pass();
        bool admitted() const { return m_gate != nullptr; }

    private:
        HashingGate *m_gate;
    };

    // A pass that is admitted once a slot is free, or not admitted when too many wait already or
    // no slot came free in time.
    Pass enter();
    // A place among the waiting for a caller that waits on a hash someone else runs (the same
    // credentials checked at once); false when too many wait already. leaveWaiting ends it.
    bool enterWaiting();
    void leaveWaiting();

private:
    void leave();

    const std::size_t m_slots;
    const std::size_t m_waiting;
    const std::chrono::milliseconds m_maxWait;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::size_t m_running = 0;
    std::size_t m_queued = 0;
};
