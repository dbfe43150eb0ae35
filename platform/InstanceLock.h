#pragma once

#include <QString>

// One running copy of a program per user session: an exclusive flock on "<name>.lock" in
// $XDG_RUNTIME_DIR, or in the user's own state folder when that is unset. The kernel drops the lock
// with the process however it ends, so a killed copy never blocks the next start.
class InstanceLock {
public:
    enum class State {
        Held, // this process is the one running copy
        TakenByAnother, // another running copy holds it
        Unavailable, // no lock file could be made; the program runs unguarded
    };

    explicit InstanceLock(const QString &name);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    State state() const { return m_state; }
    QString path() const { return m_path; }

    // Where the lock of that name lives in the current environment.
    static QString lockPath(const QString &name);

private:
    QString m_path;
    State m_state = State::Unavailable;
    int m_descriptor = -1;
};
