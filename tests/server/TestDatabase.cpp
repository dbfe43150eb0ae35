/*
 * Creates a database named from the process ID and a per-process counter, using the admin URI in
 * TARNWICK_TEST_POSTGRES, then returns that URI pointing at it. Returns an empty string when the
 * variable is unset or creation fails.
 */
#include "tests/server/TestDatabase.h"

#include <QCoreApplication>
#include <atomic>
#include <libpq-fe.h>

QString freshPostgresDatabase()
{
    const QString admin = QString::fromLocal8Bit(qgetenv("TARNWICK_TEST_POSTGRES"));
    if (admin.isEmpty())
        return {};
    static std::atomic<int> counter { 0 };
    const QString name = QStringLiteral("tw_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    PGconn *connection = PQconnectdb(admin.toStdString().c_str());
    PGresult *result = PQexec(connection, QStringLiteral("CREATE DATABASE %1").arg(name).toStdString().c_str());
    const bool created = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    PQfinish(connection);
    if (!created)
        return {};
    QString uri = admin;
    // Only a "/postgres?" part is rewritten.
    return uri.replace(QStringLiteral("/postgres?"), QStringLiteral("/%1?").arg(name));
}
