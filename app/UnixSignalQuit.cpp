/*
 * Turns SIGTERM, SIGINT and SIGHUP into QCoreApplication::quit through a socket pair kept at file
 * scope: the handler writes the signal number as one byte into one end, and a QSocketNotifier on
 * the other end wakes the event loop to read it. Only one instance can own the pair; a later one
 * logs and leaves m_notifier null, and only the owner restores default handling and closes both
 * ends in its destructor.
 */
#include "app/UnixSignalQuit.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSignals, "tarnwick.signals")

namespace {
// Both slots at -1 mean no instance holds the pair; the handler writes to slot 0 and the notifier
// reads slot 1.
int g_signalFds[2] = { -1, -1 };
constexpr int kQuitSignals[] = { SIGTERM, SIGINT, SIGHUP };
} // namespace

UnixSignalQuit::UnixSignalQuit(QObject *parent)
    : QObject(parent)
{
    if (g_signalFds[0] != -1) {
        qCWarning(lcSignals) << "quit signals are already handled by another instance";
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0) {
        qCWarning(lcSignals) << "cannot create the signal socket pair; quit signals end the process directly";
        return;
    }
    ::fcntl(g_signalFds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_signalFds[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalQuit::readSignal);

    struct sigaction action = {};
    action.sa_handler = &UnixSignalQuit::handleSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kQuitSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

UnixSignalQuit::~UnixSignalQuit()
{
    if (!m_notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kQuitSignals)
        ::sigaction(signalNumber, &action, nullptr);
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_signalFds[0]);
    ::close(g_signalFds[1]);
    g_signalFds[0] = g_signalFds[1] = -1;
}

void UnixSignalQuit::handleSignal(int signalNumber)
{
    // write may change errno, and the interrupted code may still be reading it, so it is restored
    // afterwards.
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    // Nothing but async-signal-safe calls here; a full pipe just means a quit is already pending.
    [[maybe_unused]] const ssize_t written = ::write(g_signalFds[0], &byte, 1);
    errno = savedErrno;
}

void UnixSignalQuit::readSignal()
{
    char byte = 0;
    // Drains every pending byte, since several signals can arrive before the notifier fires; the
    // non-blocking read ends the loop once the socket is empty.
    while (::read(g_signalFds[1], &byte, 1) == 1)
        qCInfo(lcSignals) << "signal" << int(byte) << "received; quitting";
    QCoreApplication::quit();
}
