#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

class AlertPresenter;
struct AlertRequest;

// One update check: fetches the update list (a property-list dictionary keyed by the application
// name and "<name>Update"), compares the newest version with the running one and offers the
// download. Runs on any thread; the alerts and the opening of the download page always happen on
// the application's thread, through the runner its creator hands in, and a worker thread waits
// there for the user's answer.
class FWCheckUpdates {
public:
    // Runs work on the application's thread and returns when it has ended; false when it did not
    // run (stop was requested or the application quit first). The application passes
    // UiThread::runAndWait.
    using UiRunner = std::function<bool(const std::function<void()> &work, const std::stop_token &stop)>;
    using UrlOpener = std::function<void(const QUrl &url)>;
    // Asked on the application's thread, each time an alert is due.
    using PresenterSource = std::function<AlertPresenter *()>;

    // The fetch blocks its caller (the interface, for a check the user asked for), so it is
    // bounded well below the HTTP client's general limit.
    static constexpr std::chrono::milliseconds defaultTimeout { std::chrono::seconds(15) };
    // An update list holds two short entries; anything much larger is not one, and a small cap
    // keeps a hostile list from costing more than a log line.
    static constexpr qint64 maxListBytes = 16 * 1024;

    // onUiThread runs the alerts and the opener; without one they are logged, not run.
    // opener receives the download address after the user's "OK"; without one nothing opens.
    // Alerts go to the presenter the source names; without a source they are logged, not shown.
    explicit FWCheckUpdates(UiRunner onUiThread, UrlOpener opener = {}, PresenterSource presenter = {});

    // Nothing is shown for a failed check unless force is set; a current version is never announced.
    void CheckVersion(const QString &applicationName, const QUrl &url, bool force);

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // A stop request ends a pending fetch at once and gives up waiting for an alert not yet shown.
    void setStopToken(std::stop_token stop) { m_stop = std::move(stop); }

    // The version this build sends and compares: the project version.
    static QString runningVersion();
    // "/updates/write.php?host=...&version=...&application=tarnwick", host and version
    // percent-encoded so no host name can break or extend the query.
    static QString requestPathAndQuery(const QString &hostName, const QString &version);

    // The update list in a fetched body: a property-list dictionary of at most maxListBytes.
    // nullopt, with the reason for the log in `problem`, for anything else.
    static std::optional<QVariantMap> readList(const QByteArray &body, QString *problem = nullptr);
    // The text form of the update list for the log ("(null)" when there is none).
    static QString describe(const std::optional<QVariantMap> &list);
    // Checks running on any thread; tests wait for it to come back to zero.
    static int checksInFlight();

private:
    std::optional<QVariantMap> fetchList(const QUrl &url) const;
    void reportFailure(const QString &applicationName, bool force) const;
    int runAlert(const AlertRequest &request) const;

    UiRunner m_onUiThread;
    UrlOpener m_opener;
    PresenterSource m_presenter;
    std::chrono::milliseconds m_timeout = defaultTimeout;
    std::stop_token m_stop;
};
