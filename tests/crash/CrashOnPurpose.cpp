// Sets up crash capture like Tarnwick does, then fails in the way named by its one argument.

#include "CrashCapture.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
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

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    CrashCapture::configure(CrashCapture::collectorBesideExecutable());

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
    else if (std::strcmp(mode, "exception") == 0)
        throwOnPurpose();
    else if (std::strcmp(mode, "thread-exception") == 0)
        std::thread(throwOnPurpose).join();
    else if (std::strcmp(mode, "abort") == 0)
        std::abort();
    std::fprintf(stderr, "still running after '%s'\n", mode);
    return 1;
}
