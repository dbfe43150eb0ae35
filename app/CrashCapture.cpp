#include "app/CrashCapture.h"

#include "platform/AlternateSignalStack.h"
#include "platform/Version.h"
#include "shared/TWCrashLogPaths.h"
#include "shared/TWFileManagerAdditions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <typeinfo>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcCrash, "tarnwick.crash")

namespace {

// Everything the handler touches is prepared at start-up: after a crash the heap, locks and
// Qt may be in any state.
constexpr size_t kMaxPath = 4096;
constexpr int kMaxFrames = 128;

struct LogFile {
    char path[kMaxPath] = {};
    char partialPath[kMaxPath] = {};
};

LogFile g_crashLog;
LogFile g_exceptionLog;
char g_collectorPath[kMaxPath] = {};
char *g_collectorArguments[2] = { g_collectorPath, nullptr };
std::atomic<long> g_reportingThread { 0 };

// SIGABRT is among them: Linux has no system crash reporter to catch an abort() (a failed heap
// check, qFatal), so it is reported like the other fatal signals.
const int kHandledSignals[] = { SIGILL, SIGTRAP, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGXCPU, SIGXFSZ };

// Copies a file name into a buffer the handlers use: whole and terminated, or not at all. Only the
// name's own bytes are read; its terminator is written here.
bool copyPath(char (&target)[kMaxPath], const QByteArray &path)
{
    target[0] = '\0';
    const qsizetype length = path.size();
    if (length <= 0 || length >= qsizetype(kMaxPath) || path.contains('\0'))
        return false;
    std::copy_n(path.cbegin(), length, target);
    target[length] = '\0';
    return true;
}

void prepareLogFile(LogFile &log, const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (!copyPath(log.path, encoded) || !copyPath(log.partialPath, encoded + ".partial")) {
        log.path[0] = log.partialPath[0] = '\0';
        qCWarning(lcCrash) << "crash log path too long; crashes will not be logged:" << path;
    }
}

// ---- async-signal-safe output ----

size_t textLength(const char *text)
{
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

void writeBytes(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        length -= size_t(n);
    }
}

void writeText(int fd, const char *text)
{
    writeBytes(fd, text, textLength(text));
}

void writeNumber(int fd, unsigned long long value, int minimumDigits = 1)
{
    char digits[24];
    int count = 0;
    do {
        digits[sizeof digits - 1 - count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0 || count < minimumDigits);
    writeBytes(fd, digits + sizeof digits - count, size_t(count));
}

// UTC calendar date from the seconds since 1970 (days-to-civil conversion), since gmtime_r is not
// async-signal-safe.
void writeUtcTime(int fd)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long seconds = now.tv_sec;
    long long days = seconds / 86400;
    long long secondOfDay = seconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long shiftedMonth = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const long long month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    writeNumber(fd, static_cast<unsigned long long>(year), 4);
    writeText(fd, "-");
    writeNumber(fd, static_cast<unsigned long long>(month), 2);
    writeText(fd, "-");
    writeNumber(fd, static_cast<unsigned long long>(day), 2);
    writeText(fd, " ");
    writeNumber(fd, static_cast<unsigned long long>(secondOfDay / 3600), 2);
    writeText(fd, ":");
    writeNumber(fd, static_cast<unsigned long long>(secondOfDay / 60 % 60), 2);
    writeText(fd, ":");
    writeNumber(fd, static_cast<unsigned long long>(secondOfDay % 60), 2);
    writeText(fd, " UTC");
}

const char *signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGILL:
        return "SIGILL";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGABRT:
        return "SIGABRT";
    case SIGFPE:
        return "SIGFPE";
    case SIGBUS:
        return "SIGBUS";
    case SIGSEGV:
        return "SIGSEGV";
    case SIGSYS:
        return "SIGSYS";
    case SIGXCPU:
        return "SIGXCPU";
    case SIGXFSZ:
        return "SIGXFSZ";
    default:
        return "unknown signal";
    }
}

long currentThreadId()
{
    return syscall(SYS_gettid);
}

// Opens the log under a temporary name; the finished report is renamed into place so a reader
// never sees half of it.
int openLog(const LogFile &log)
{
    if (log.path[0] == '\0')
        return -1;
    return open(log.partialPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

void writeHeader(int fd, const char *title)
{
    writeText(fd, title);
    writeText(fd, "\nVersion: " TARNWICK_VERSION "\nDate/Time: ");
    writeUtcTime(fd);
    writeText(fd, "\nProcess: ");
    writeText(fd, program_invocation_short_name);
    writeText(fd, " [");
    writeNumber(fd, static_cast<unsigned long long>(getpid()));
    writeText(fd, "]\nThread: ");
    writeNumber(fd, static_cast<unsigned long long>(currentThreadId()));
    writeText(fd, "\n");
}

void writeBacktraceAndClose(int fd, const LogFile &log)
{
    writeText(fd, "\nBacktrace of the crashed thread:\n");
    void *frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, fd);
    fsync(fd);
    close(fd);
    rename(log.partialPath, log.path);
}

// A raw clone instead of fork(): fork() runs the at-fork handlers, which take the malloc locks
// (and the sanitizer's), and those may be held by the very code that crashed.
void launchCollector()
{
    if (g_collectorPath[0] == '\0')
        return;
    const long child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (child != 0)
        return;
    // In the child: the collector must not inherit the crashed process's ignored abort signal,
    // blocked signals or process group.
    signal(SIGABRT, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setsid();
    execve(g_collectorPath, g_collectorArguments, environ);
    _exit(127);
}

// True for the first thread that gets here. Others wait to be ended by it; a crash inside the
// report of the same thread ends the process the default way.
bool claimReport(int signalNumber)
{
    const long self = currentThreadId();
    long expected = 0;
    if (g_reportingThread.compare_exchange_strong(expected, self))
        return true;
    if (expected == self) {
        if (signalNumber > 0) {
            signal(signalNumber, SIG_DFL);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, signalNumber);
            sigprocmask(SIG_UNBLOCK, &only, nullptr);
            raise(signalNumber);
        }
        _exit(255);
    }
    for (;;)
        pause();
}

// Walks a mangled class name of the common shapes ("St9bad_alloc", "N5boost9exceptionE",
// "7MyError"), writing its readable form when fd >= 0. False for any other shape.
bool walkSimpleTypeName(int fd, const char *mangled)
{
    const char *at = mangled;
    const bool nested = *at == 'N';
    if (nested)
        ++at;
    bool first = true;
    if (at[0] == 'S' && at[1] == 't') {
        at += 2;
        if (fd >= 0)
            writeText(fd, "std");
        first = false;
    }
    int names = 0;
    while (*at >= '1' && *at <= '9') {
        size_t length = 0;
        while (*at >= '0' && *at <= '9' && length < kMaxPath)
            length = length * 10 + size_t(*at++ - '0');
        for (size_t i = 0; i < length; ++i) {
            if (at[i] == '\0')
                return false;
        }
        if (fd >= 0) {
            if (!first)
                writeText(fd, "::");
            writeBytes(fd, at, length);
        }
        first = false;
        at += length;
        ++names;
    }
    if (nested && *at++ != 'E')
        return false;
    return names > 0 && (nested || names == 1) && *at == '\0';
}

// Writes the readable form of a mangled type name. Common shapes are read here without memory; the
// general demangler allocates, and when memory is exhausted the mangled name is written instead.
void writeTypeName(int fd, const char *mangled)
{
    if (walkSimpleTypeName(-1, mangled)) {
        walkSimpleTypeName(fd, mangled);
        return;
    }
    int status = 0;
    char *readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    writeText(fd, status == 0 && readable ? readable : mangled);
    std::free(readable);
}

// Rethrows the exception being handled to read its what(). A rethrow reuses the exception object,
// so unlike std::current_exception() it allocates nothing.
void writeReason(int fd)
{
    try {
        throw;
    } catch (const std::exception &error) {
        writeText(fd, error.what());
    } catch (...) {
        writeText(fd, "(not derived from std::exception)");
    }
}

// Stands in for the uncaught-exception handling: the exception's type and what() go to the
// exception log, which the collector finds at once, and the process ends as after a crash. It may
// run because memory is exhausted (an uncaught std::bad_alloc): everything up to the report is
// prepared at start-up, and nothing here allocates before the report is open.
[[noreturn]] void handleTerminate()
{
    claimReport(0);
    const std::type_info *type = abi::__cxa_current_exception_type();
    const int fd = openLog(g_exceptionLog);
    if (fd >= 0) {
        writeHeader(fd, "Tarnwick exception report");
        writeText(fd, "Exception: ");
        if (type)
            writeTypeName(fd, type->name());
        else
            writeText(fd, "(none: terminate called without an active exception)");
        writeText(fd, "\nReason: ");
        if (type)
            writeReason(fd);
        writeText(fd, "\n");
        writeBacktraceAndClose(fd, g_exceptionLog);
    }
    launchCollector();
    _exit(255);
}

} // namespace

void TWHandleSignal(int signalNumber)
{
    claimReport(signalNumber);
    const int fd = openLog(g_crashLog);
    if (fd >= 0) {
        writeHeader(fd, "Tarnwick crash report");
        writeText(fd, "Signal: ");
        writeNumber(fd, static_cast<unsigned long long>(signalNumber));
        writeText(fd, " (");
        writeText(fd, signalName(signalNumber));
        writeText(fd, ")\n");
        writeBacktraceAndClose(fd, g_crashLog);
    }
    launchCollector();
    _exit(255);
}

namespace CrashCapture {

void offerLeftOverLogs(const QString &collectorPath)
{
    bool offered = false;
    for (const QString &path : { TWCrashLogPaths::exceptionLogPath(), TWCrashLogPaths::crashLogPath() }) {
        const QFileInfo log(path);
        if (!log.exists())
            continue;
        if (log.isFile() && log.size() > 0) {
            offered = true;
            continue;
        }
        // Nothing in it to offer.
        TWFileManagerAdditions::trashFileAtPath(path);
    }
    if (!offered)
        return;
    if (QProcess::startDetached(collectorPath, {})) {
        qCInfo(lcCrash).noquote() << "a crash report of an earlier run is offered by" << collectorPath;
        return;
    }
    qCWarning(lcCrash).noquote() << "cannot start the crash collector" << collectorPath
                                 << "; the crash report of an earlier run is kept for the next start";
}

QString collectorBesideExecutable()
{
    const QString folder = QCoreApplication::instance()
        ? QCoreApplication::applicationDirPath()
        : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
    return folder + QStringLiteral("/tarnwick-crash-collector");
}

void configure(const QString &collectorPath)
{
    offerLeftOverLogs(collectorPath);

    if (!QDir().mkpath(TWCrashLogPaths::directory()))
        qCWarning(lcCrash) << "cannot create the crash log folder" << TWCrashLogPaths::directory();
    prepareLogFile(g_crashLog, TWCrashLogPaths::crashLogPath());
    prepareLogFile(g_exceptionLog, TWCrashLogPaths::exceptionLogPath());
    if (!copyPath(g_collectorPath, QFile::encodeName(collectorPath)))
        qCWarning(lcCrash) << "crash collector path unusable:" << collectorPath;
    // Worker threads get theirs as they start (WorkerThread); this one serves the main thread for
    // the rest of the process.
    static const auto *mainThreadStack = new AlternateSignalStack;
    Q_UNUSED(mainThreadStack);
    // The first call may load the unwinder, which must not happen inside the handler.
    void *frames[2];
    backtrace(frames, 2);

    std::set_terminate(handleTerminate);

    struct sigaction action { };
    action.sa_handler = TWHandleSignal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // A second fault while the report is written ends the process the default way.
    for (const int signalNumber : kHandledSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : kHandledSignals)
        sigaction(signalNumber, &action, nullptr);
}

} // namespace CrashCapture
