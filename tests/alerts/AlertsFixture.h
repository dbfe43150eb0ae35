#pragma once

#include "core/TWRules.h"
#include "tests/fakes/FakeAlertPresenter.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

// Stores the rule list the way the termination save does, in the test's own settings file.
void storeRules(const QList<TWRules> &rules);
void clearStoredRules();

// Spins the calling thread's event loop until done() holds; false on time-out.
bool waitUntil(const std::function<bool()> &done, int milliseconds = 10000);

// A folder for scripts and the one log file they and the presenter append to, so the order of
// every action of a check can be read back.
class ActionLog {
public:
    ActionLog();
    QString path() const;
    QStringList lines() const;
    void append(const QString &line) const;
    // An executable shell script that runs body; answers its file URL.
    QString script(const QString &name, const QString &body) const;
    // A script that appends its name to the log, after sleeping seconds.
    QString loggingScript(const QString &name, double seconds = 0) const;
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Answers alerts like FakeAlertPresenter and also notes each alert and beep in the action log,
// with the thread it ran on.
class LoggingPresenter : public FakeAlertPresenter {
public:
    explicit LoggingPresenter(const ActionLog &log)
        : m_log(log)
    {
    }
    int runModal(const AlertRequest &request) override;
    void beep() override;
    // Whether every alert and beep ran on the application's thread.
    bool allOnUiThread() const;

private:
    const ActionLog &m_log;
    mutable QMutex m_mutex;
    bool m_offThread = false;
};

// Collects log messages of one category while it exists.
class LogCapture {
public:
    explicit LogCapture(const char *category);
    ~LogCapture();
    QStringList messages() const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
};
