/*
 * Creates a temporary directory and points HOME and five XDG base variables at subfolders of it,
 * creating each subfolder. The accessors rebuild those same subfolder paths, so they stay valid
 * only while m_dir exists.
 */
#include "tests/fakes/TestEnvironment.h"

#include <QDir>

TestEnvironment::TestEnvironment()
{
    const QString base = m_dir.path();
    const struct {
        const char *variable;
        const char *folder;
    } folders[] = { { "HOME", "home" }, { "XDG_CONFIG_HOME", "config" }, { "XDG_DATA_HOME", "data" },
        { "XDG_STATE_HOME", "state" }, { "XDG_CACHE_HOME", "cache" }, { "XDG_RUNTIME_DIR", "runtime" } };
    for (const auto &entry : folders) {
        const QString path = base + QLatin1Char('/') + QString::fromLatin1(entry.folder);
        QDir().mkpath(path);
        // This changes the whole process environment, and nothing in this class sets the variables
        // back.
        qputenv(entry.variable, QFile::encodeName(path));
    }
    // The base directory rules ask for a runtime folder only its owner can enter.
    QFile::setPermissions(
        base + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString TestEnvironment::configHome() const
{
    return m_dir.path() + QStringLiteral("/config");
}

QString TestEnvironment::dataHome() const
{
    return m_dir.path() + QStringLiteral("/data");
}

QString TestEnvironment::stateHome() const
{
    return m_dir.path() + QStringLiteral("/state");
}
