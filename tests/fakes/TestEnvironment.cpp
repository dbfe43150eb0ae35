#include "TestEnvironment.h"

#include <QDir>

TestEnvironment::TestEnvironment()
{
    const QString base = m_dir.path();
    const struct {
        const char *variable;
        const char *folder;
    } folders[] = { { "HOME", "home" }, { "XDG_CONFIG_HOME", "config" }, { "XDG_DATA_HOME", "data" },
        { "XDG_STATE_HOME", "state" }, { "XDG_CACHE_HOME", "cache" } };
    for (const auto &entry : folders) {
        const QString path = base + QLatin1Char('/') + QString::fromLatin1(entry.folder);
        QDir().mkpath(path);
        qputenv(entry.variable, QFile::encodeName(path));
    }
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
