/*
 * Checks where the crash collector is looked for: libexec/tarnwick beside the executable's folder
 * when an executable file is there, and otherwise the executable's own folder.
 */
#include "app/CollectorLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Creates an empty file with exactly the given permissions, so the test decides whether the file
// counts as runnable.
void makeFile(const QString &path, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(file.setPermissions(permissions));
}

} // namespace

TEST(CollectorLocation, InstalledTreeUsesLibexecBuildTreeUsesOwnFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString bin = root.filePath(QStringLiteral("usr/bin"));
    QDir().mkpath(bin);
    const QString installed = root.filePath(QStringLiteral("usr/libexec/tarnwick/tarnwick-crash-collector"));

    // Nothing in libexec: the build tree's layout, the collector beside tarnwick.
    EXPECT_EQ(CollectorLocation::forExecutableFolder(bin), bin + QStringLiteral("/tarnwick-crash-collector"));

    // A file that cannot run is not a collector.
    makeFile(installed, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(CollectorLocation::forExecutableFolder(bin), bin + QStringLiteral("/tarnwick-crash-collector"));

    // Adding the owner's execute bit is enough for the installed path to be chosen.
    QFile::setPermissions(installed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(CollectorLocation::forExecutableFolder(bin), installed);
}
