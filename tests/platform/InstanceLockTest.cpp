#include "platform/InstanceLock.h"
#include "tests/fakes/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Restores an environment variable when the test ends.
class VariableOverride {
public:
    VariableOverride(const char *name, const QByteArray &value, bool set = true)
        : m_name(name)
        , m_saved(qgetenv(name))
        , m_wasSet(qEnvironmentVariableIsSet(name))
    {
        if (set)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~VariableOverride()
    {
        if (m_wasSet)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_saved;
    bool m_wasSet;
};

} // namespace

// flock belongs to the open file, so a second lock in the same process stands in for a second copy.
TEST(InstanceLock, OneHolderAtATimeAndFreeAgainWhenItEnds)
{
    const TestEnvironment environment;
    const QString expected = environment.root() + QStringLiteral("/runtime/tarnwick-test.lock");
    {
        const InstanceLock first(QStringLiteral("tarnwick-test"));
        EXPECT_EQ(first.state(), InstanceLock::State::Held);
        EXPECT_EQ(first.path(), expected);
        const InstanceLock second(QStringLiteral("tarnwick-test"));
        EXPECT_EQ(second.state(), InstanceLock::State::TakenByAnother);
        EXPECT_EQ(InstanceLock(QStringLiteral("other-program")).state(), InstanceLock::State::Held);
    }
    EXPECT_TRUE(QFileInfo::exists(expected)) << "the file stays; only the lock goes";
    EXPECT_EQ(InstanceLock(QStringLiteral("tarnwick-test")).state(), InstanceLock::State::Held);
}

TEST(InstanceLock, WithoutARuntimeFolderTheUsersStateFolderServes)
{
    const TestEnvironment environment;
    for (const QByteArray &runtime : { QByteArray(), QByteArray("relative/runtime"), QByteArray("/nonexistent/run") }) {
        const VariableOverride variable("XDG_RUNTIME_DIR", runtime, !runtime.isEmpty());
        const InstanceLock lock(QStringLiteral("tarnwick-test"));
        EXPECT_EQ(lock.state(), InstanceLock::State::Held) << runtime.constData();
        EXPECT_EQ(lock.path(), environment.stateHome() + QStringLiteral("/tarnwick/tarnwick-test.lock"))
            << runtime.constData();
    }
}

// A lock that cannot be made (the folder cannot be created, the path is a folder or a dangling
// link) lets the program run unguarded rather than not at all.
TEST(InstanceLock, UnusableLockFileLeavesTheProgramUnguarded)
{
    const TestEnvironment environment;
    const QString runtime = environment.root() + QStringLiteral("/runtime");
    QDir().mkpath(runtime + QStringLiteral("/folder.lock"));
    QFile::link(runtime + QStringLiteral("/nowhere"), runtime + QStringLiteral("/link.lock"));
    EXPECT_EQ(InstanceLock(QStringLiteral("folder")).state(), InstanceLock::State::Unavailable);
    EXPECT_EQ(InstanceLock(QStringLiteral("link")).state(), InstanceLock::State::Unavailable);
    EXPECT_FALSE(QFileInfo::exists(runtime + QStringLiteral("/nowhere"))) << "a link is never followed";
}
