#pragma once

#include "app/PreferencesServices.h"
#include "platform/SerialWorker.h"

#include <QObject>
#include <QUrl>
#include <functional>
#include <stop_token>

class AlertPresenter;

// The update check: the one at start-up on a thread of its own (it may wait for the user's answer
// to an alert), and the one the preferences window asks for.
class UpdateChecks : public UpdateCheckRunner {
public:
    // Where the check's alerts go, asked for when it shows one.
    using PresenterSource = std::function<AlertPresenter *()>;

    explicit UpdateChecks(PresenterSource presenter);
    ~UpdateChecks() override;

    // Starts a check on the update thread and returns at once.
    void checkInBackground();
    // A check on the calling thread; a sender means the user asked, so failures are shown.
    void checkUpdates(QObject *sender) override;
    void checkUpdates();
    // Ends a running check's waits and joins its thread; later checks in the background do nothing.
    void stop();

    // Opens the download page after the user's "OK" (on the UI thread); QDesktopServices when unset.
    std::function<void(const QUrl &)> openDownloadPage;

private:
    PresenterSource m_presenter;
    std::stop_source m_stop;
    SerialWorker m_worker;
};
