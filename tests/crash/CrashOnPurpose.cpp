// Sets up crash capture like Tarnwick does, then fails in the way named by its one argument.

#include "app/CrashCapture.h"
#include "platform/WorkerThread.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>

// The faults must reach the kernel, not the sanitizers' own checks.
#define REAL_FAULT __attribute__((noinline, no_sanitize("address", "undefined")))

namespace {

int *volatile g_nowhere = nullptr;
volatile int g_zero = 0;
volatile int g_dividend = 7;
volatile int g_sink = 0;

} // namespace

// External linkage, so the backtrace in the report can name them.

REAL_FAULT void dereferenceNullOnPurpose()
{
    *g_nowhere = 1;
}

REAL_FAULT void divideByZeroOnPurpose()
{
    // A dividend the compiler can't see: for 1 / x GCC emits a comparison instead of a division,
    // and nothing traps.
    g_sink = g_dividend / g_zero;
}

REAL_FAULT int overflowStackOnPurpose(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    // The never-taken exit keeps the compiler from calling the recursion infinite.
    if (depth < 0)
        return 0;
    return overflowStackOnPurpose(depth + 1) + frame[0];
}

void throwOnPurpose()
{
    throw std::runtime_error("deliberate failure");
}

// The call is not the function's last instruction, so the return address in the backtrace still
// lies inside it (after a final call to a function that never returns, it names the next one).
REAL_FAULT void abortOnPurpose()
{
    if (g_zero == 0)
        std::abort();
    g_sink = 1;
}

REAL_FAULT void fatalOnPurpose()
{
    if (g_zero == 0)
        qFatal("deliberate fatal error");
    g_sink = 1;
}

// Fills the heap until an allocation fails, so the uncaught std::bad_alloc reaches crash capture
// with no memory left. Under AddressSanitizer the test's soft RSS limit makes malloc fail; without
// it, an address-space limit does.
REAL_FAULT void exhaustMemoryOnPurpose()
{
#ifndef __SANITIZE_ADDRESS__
    rlimit limit {};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t(1) << 30;
    setrlimit(RLIMIT_AS, &limit);
#endif
    constexpr qsizetype kBlock = 1 << 20;
    QList<QByteArray> held;
    held.reserve(8192);
    for (int i = 0; i < 8192; ++i) {
        // QByteArray turns a failed malloc into std::bad_alloc.
        held.append(QByteArray(kBlock, 'x'));
        // Room for the sanitizer to notice the limit before the heap grows far past it.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString collector = qEnvironmentVariableIsSet("CRASH_ON_PURPOSE_COLLECTOR")
        ? qEnvironmentVariable("CRASH_ON_PURPOSE_COLLECTOR")
        : CrashCapture::collectorBesideExecutable();
    CrashCapture::configure(collector);

    const char *mode = argc > 1 ? argv[1] : "start";
    if (std::strcmp(mode, "start") == 0)
        return 0;
    if (std::strcmp(mode, "main-null") == 0)
        dereferenceNullOnPurpose();
    else if (std::strcmp(mode, "thread-null") == 0)
        std::thread(dereferenceNullOnPurpose).join();
    else if (std::strcmp(mode, "fpe") == 0)
        divideByZeroOnPurpose();
    else if (std::strcmp(mode, "stack-overflow") == 0)
        g_sink = overflowStackOnPurpose(0);
    else if (std::strcmp(mode, "thread-stack-overflow") == 0)
        WorkerThread::start([] { g_sink = overflowStackOnPurpose(0); }).join();
    else if (std::strcmp(mode, "exception") == 0)
        throwOnPurpose();
    else if (std::strcmp(mode, "thread-exception") == 0)
        std::thread(throwOnPurpose).join();
    else if (std::strcmp(mode, "abort") == 0)
        abortOnPurpose();
    else if (std::strcmp(mode, "qfatal") == 0)
        fatalOnPurpose();
    else if (std::strcmp(mode, "bad-alloc") == 0)
        exhaustMemoryOnPurpose();
    std::fprintf(stderr, "still running after '%s'\n", mode);
    return 1;
}
