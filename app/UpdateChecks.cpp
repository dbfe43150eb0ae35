/*
 * Runs the update check either on the calling thread or on a serial worker thread, both through
 * runCheck, which builds the request URL from the host name and running version and sends alerts
 * to the presenter source. The background path carries a stop token from m_stop, so stop(), also
 * called by the destructor, first requests a stop to end the check's waits and then stops the
 * worker.
 */
#include "app/UpdateChecks.h"

#include "core/FWCheckUpdates.h"

#include "platform/ServiceAddress.h"
#include "platform/UiThread.h"

#include <QDesktopServices>
#include <QSysInfo>

namespace {

const QString kApplicationName = QStringLiteral("Tarnwick");

FWCheckUpdates::UrlOpener downloadOpener(const std::function<void(const QUrl &)> &replacement)
{
    if (replacement)
        return replacement;
    // Used when openDownloadPage is unset.
    return [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

// One check. It reads nothing but what it is given.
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

UpdateChecks::UpdateChecks(PresenterSource presenter)
    : m_presenter(std::move(presenter))
{
}

UpdateChecks::~UpdateChecks()
{
    stop();
}

void UpdateChecks::stop()
{
    m_stop.request_stop();
    m_worker.stop();
}

void UpdateChecks::checkInBackground()
{
    // Joined when the checks go, after the stop request has ended the check's waits.
    m_worker.submit([opener = downloadOpener(openDownloadPage), presenter = m_presenter, stop = m_stop.get_token()] {
        // Never forced, unlike a check the user asks for.
        runCheck(false, opener, presenter, stop);
    });
}

void UpdateChecks::checkUpdates(QObject *sender)
{
    // Only a check with a sender is forced; this path takes no stop token.
    runCheck(sender != nullptr, downloadOpener(openDownloadPage), m_presenter);
}

void UpdateChecks::checkUpdates()
{
    checkUpdates(nullptr);
}
