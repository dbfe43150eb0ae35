#include "app/TWController.h"

#include "core/FWCheckUpdates.h"

#include "platform/ServiceAddress.h"
#include "platform/UiThread.h"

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

// The body of checkUpdates(sender). It reads nothing of the controller but what it is given.
void runCheck(bool force, const FWCheckUpdates::UrlOpener &opener, const FWCheckUpdates::PresenterSource &presenter,
    std::stop_token stop = {})
{
    const QUrl url = ServiceAddress::url(
        FWCheckUpdates::requestPathAndQuery(QSysInfo::machineHostName(), FWCheckUpdates::runningVersion()));
    FWCheckUpdates check(UiThread::runAndWait, opener, presenter);
    check.setStopToken(std::move(stop));
    check.CheckVersion(kApplicationName, url, force);
}

} // namespace

void TWController::runUpdatesOnThread(QTimer *)
{
    // Joined when the controller goes, after its stop request has ended the check's waits.
    m_updateWorker.submit([this, opener = downloadOpener(openDownloadPage), stop = m_stop.get_token()] {
        runCheck(
            false, opener, [this] { return &alertPresenter(); }, stop);
    });
}

void TWController::checkUpdates(QObject *sender)
{
    runCheck(sender != nullptr, downloadOpener(openDownloadPage), [this] { return &alertPresenter(); });
}

void TWController::checkUpdates()
{
    checkUpdates(nullptr);
}
