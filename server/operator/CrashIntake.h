#pragma once

#include "server/ServerOptions.h"
#include "server/operator/OperatorStore.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

// The crash intake of the reference server: each report posted by the crash collector is kept in
// the server's store as one JSON record, under a unique name.
namespace CrashIntake {

// Larger bodies are refused unread. The collector cuts a log at 2 MiB, which escaping makes at
// most three times larger; a description is typed by hand.
constexpr qint64 maximumBodyBytes = 8 * 1024 * 1024;

// The fields the collector sends, each as decoded text within its own bound (a longer value is
// cut and says so), and the number of pairs a form may hold at all: the form is read in one pass
// and anything else in it is dropped unread.
struct CrashForm {
    QString email;
    QString desc;
    QString log;
    QString application;
    QString version;
    bool hasLog = false;
    QStringList cutFields; // the fields that were longer than their bound, in form order
};
constexpr int maximumFormPairs = 32;
// Decoded UTF-8 bytes per field.
constexpr qsizetype maximumLogBytes = 4 * 1024 * 1024;
constexpr qsizetype maximumDescBytes = 64 * 1024;
constexpr qsizetype maximumEmailBytes = 254;
constexpr qsizetype maximumNameBytes = 64; // application and version

// The report of a form body, or nullopt with *error set when the body holds more than
// maximumFormPairs pairs. Repeated fields keep their first value.
std::optional<CrashForm> readCrashForm(const QByteArray &body, QString *error);

// How long and how much of the crash reports the store keeps: after each report, those older
// than maxAgeDays go, then the oldest until at most maxCount remain in at most maxBytes.
struct CrashRetention {
    qint64 maxAgeDays = 90;
    qint64 maxCount = 1000;
    qint64 maxBytes = 256 * 1024 * 1024;
};

// Reports taken from one client address (an IPv6 /64): burst at once, then one per every seconds.
// Over it the post is answered 429 with Retry-After and nothing is kept.
struct ReportRate {
    int burst;
    int every;
};
constexpr ReportRate reportsPerAddress { 5, 600 };
// Reports of one address the store keeps at once: past it, its newest is refused (429), so one
// address never fills the store's keeping with its own.
constexpr qint64 reportShare = 20;

// DATA/crash-reports, where earlier servers kept one JSON file per report; empty without a data
// folder.
QString reportsDirectory(const ServerOptions &options);

// Takes the reports of such a folder into the store, each under its file name (without ".json"),
// then renames the folder to "crash-reports.imported" so the files stay for the operator. A file
// that cannot be read leaves the folder in place to be tried at the next start; importing again
// keeps nothing twice. Returns how many reports were new to the store.
int importReportFolder(const QString &directory, OperatorStore &store);

// One line per kept report, oldest first: received, application, version, e-mail address given
// or "-", and the report's name; control characters in the values are escaped.
QStringList listReports(OperatorStore &store);

// The pairs of an application/x-www-form-urlencoded body, in order, decoded ('+' is a space).
QList<QPair<QString, QString>> parseForm(const QByteArray &body);

} // namespace CrashIntake
