#pragma once

#include <QList>
#include <QString>

// What the operator keeps of the service's use, behind one interface so a deployment can choose
// the embedded SQLite file or a shared PostgreSQL database: the crash reports sent in and the
// update checks made. Every call may block; the routes call it from the worker pool only. A store
// that cannot reach its database throws StoreError.
class OperatorStore {
public:
    struct CrashReport {
        QString name; // unique: the time it came in and a random part
        QString received; // ISO 8601, UTC, with milliseconds
        QString application;
        QString version;
        QString email;
        QString json; // every field of the form, with received and marker
        QString source = {}; // the sender's address as limits count it (an IPv6 /64); empty: not known
    };
    struct UpdateCheck {
        qint64 time = 0;
        QString host;
        QString version;
        QString application;
        QString address; // the client's IP address
    };

    virtual ~OperatorStore() = default;

    // False when a report of that name is already kept (it is left as it was).
    virtual bool keepCrashReport(const CrashReport &report) = 0;
    // Oldest first.
    virtual QList<CrashReport> crashReports() = 0;
    // How many of the kept reports came from the source.
    virtual qint64 crashReportsFrom(const QString &source) = 0;
    // Forgets reports received before the time (ISO 8601, as CrashReport::received), then the
    // oldest until at most keepNewest remain taking at most maxBytes of report text; answers how
    // many went.
    virtual qint64 pruneCrashReports(const QString &receivedBefore, qint64 keepNewest, qint64 maxBytes) = 0;
    virtual void recordUpdateCheck(const UpdateCheck &check) = 0;
    // The newest checks, newest first.
    virtual QList<UpdateCheck> latestUpdateChecks(int limit) = 0;
    // Forgets checks older than the time, then all but the newest keepNewest; answers how many
    // went.
    virtual qint64 pruneUpdateChecks(qint64 olderThan, qint64 keepNewest) = 0;
};
