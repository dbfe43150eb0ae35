#include "TWController.h"

#include "FWCheckUpdates.h"

#include <AlertPresenter.h>
#include <MakerServer.h>
#include <MessageBoxAlertPresenter.h>

#include <QDesktopServices>
#include <QSysInfo>
#include <QTimer>

#include <thread>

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

// The body of checkUpdates(sender). It reads nothing of the controller but the opener it is
// given, so the automatic check's detached thread never depends on the controller's lifetime.
void runCheck(bool force, const FWCheckUpdates::UrlOpener &opener)
{
    const QUrl url = MakerServer::url(
        FWCheckUpdates::requestPathAndQuery(QSysInfo::machineHostName(), FWCheckUpdates::runningVersion()));
    FWCheckUpdates check(opener, presenter);
    check.CheckVersion(kApplicationName, url, force);
}

} // namespace

void TWController::runUpdatesOnThread(QTimer *)
{
    std::thread([opener = downloadOpener(openDownloadPage)] { runCheck(false, opener); }).detach();
}

void TWController::checkUpdates(QObject *sender)
{
    runCheck(sender != nullptr, downloadOpener(openDownloadPage));
}

void TWController::checkUpdates()
{
    checkUpdates(nullptr);
}
