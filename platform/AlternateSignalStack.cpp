#include "platform/AlternateSignalStack.h"

#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSignalStack, "tarnwick.signalstack")

AlternateSignalStack::AlternateSignalStack()
{
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    // A guard page below the stack: a handler that overruns it faults instead of writing over
    // whatever the kernel mapped next.
    m_mappingSize = kSize + page;
    void *mapping = mmap(nullptr, m_mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        qCWarning(lcSignalStack) << "no alternate signal stack; a stack overflow will not be reported:"
                                 << strerror(errno);
        return;
    }
    m_mapping = mapping;
    mprotect(m_mapping, page, PROT_NONE);

    stack_t stack {};
    stack.ss_sp = static_cast<char *>(m_mapping) + page;
    stack.ss_size = kSize;
    if (sigaltstack(&stack, &m_previous) != 0) {
        qCWarning(lcSignalStack) << "no alternate signal stack; a stack overflow will not be reported:"
                                 << strerror(errno);
        munmap(m_mapping, m_mappingSize);
        m_mapping = nullptr;
        return;
    }
    m_installed = true;
}

AlternateSignalStack::~AlternateSignalStack()
{
    if (!m_installed)
        return;
    // The previous stack may belong to a sanitizer runtime that frees it at thread exit.
    sigaltstack(&m_previous, nullptr);
    munmap(m_mapping, m_mappingSize);
}
