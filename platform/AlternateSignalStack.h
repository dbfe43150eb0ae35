#pragma once

#include <cstddef>
#include <signal.h>

// A signal stack for the calling thread while the object lives. A stack overflow leaves no stack
// for the handler that reports it, so every thread the application starts needs one of its own.
// Construct it on the thread it serves; the thread's previous signal stack comes back on
// destruction.
class AlternateSignalStack {
public:
    AlternateSignalStack();
    ~AlternateSignalStack();
    AlternateSignalStack(const AlternateSignalStack &) = delete;
    AlternateSignalStack &operator=(const AlternateSignalStack &) = delete;

    bool isInstalled() const { return m_installed; }

    // Room for the crash report's backtrace, with the sanitizers' larger frames.
    static constexpr std::size_t kSize = 256 * 1024;

private:
    void *m_mapping = nullptr;
    std::size_t m_mappingSize = 0;
    stack_t m_previous {};
    bool m_installed = false;
};
