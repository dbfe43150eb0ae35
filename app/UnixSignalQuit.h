#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into an ordinary application quit, so a log-out or Ctrl-C runs
// the same termination path (and its save) as the "Quit" item. Uses the self-pipe technique: the
// handler only writes one byte, the event loop does the rest.
class UnixSignalQuit : public QObject {
    Q_OBJECT

public:
    explicit UnixSignalQuit(QObject *parent = nullptr);
    ~UnixSignalQuit() override;

    bool isInstalled() const { return m_notifier != nullptr; }

private:
    static void handleSignal(int signalNumber);
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};
