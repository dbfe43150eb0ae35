#include "TWController.h"

#include "FWCheckUpdates.h"

#include <AlertPresenter.h>
#include <MakerServer.h>
#include <MessageBoxAlertPresenter.h>
#include <WorkerThread.h>

#include <QDesktopServices>
#include <QSysInfo>
#include <QTimer>

#include <stop_token>

namespace {

const QString kApplicationName = QStringLiteral("Tarnwick");

FWCheckUpdates::UrlOpener downloadOpener(const std::function<void(const QUrl &)> &replacement)
{
    if (replacement)
        return replacement;
    return [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

// The installed presenter (a test's), else message boxes. Asked on the UI thread only.
AlertPresenter *presenter()
{
    if (AlertPresenter *installed = AlertPresenter::instance())
        return installed;
    static MessageBoxAlertPresenter fallback;
    return &fallback;
}

// The body of checkUpdates(sender). It reads nothing of the controller but the opener and the stop
// token it is given.
void runCheck(bool force, const FWCheckUpdates::UrlOpener &opener, std::stop_token stop = {})
{
    const QUrl url = MakerServer::url(
        FWCheckUpdates::requestPathAndQuery(QSysInfo::machineHostName(), FWCheckUpdates::runningVersion()));
    FWCheckUpdates check(opener, presenter);
    check.setStopToken(std::move(stop));
    check.CheckVersion(kApplicationName, url, force);
}

} // namespace

void TWController::runUpdatesOnThread(QTimer *)
{
    // Joined when the controller goes, after its stop request has ended the check's waits.
    m_updateWorkers.push_back(WorkerThread::start(
        [opener = downloadOpener(openDownloadPage), stop = m_stop.get_token()] { runCheck(false, opener, stop); }));
}

void TWController::checkUpdates(QObject *sender)
{
    runCheck(sender != nullptr, downloadOpener(openDownloadPage));
}

void TWController::checkUpdates()
{
    checkUpdates(nullptr);
}
