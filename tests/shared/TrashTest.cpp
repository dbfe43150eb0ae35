/*
 * Tests moving files into the trash folder under the test environment's data home. It covers
 * missing sources, restore-information files, name collisions, an unwritable trash, moves across
 * file systems and the empty-path assertion. The fixture gives each test a new TestEnvironment and
 * a logs folder to trash from. Qt messages of the tarnwick.shared category go into g_messages so
 * tests can check what was logged, and TearDown puts the earlier handler back.
 */
#include "shared/TWFileManagerAdditions.h"
#include "tests/fakes/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

using TWFileManagerAdditions::trashDirectory;
using TWFileManagerAdditions::trashFileAtPath;

namespace {

// Global because a Qt message handler is a plain function with no context; SetUp clears it.
QStringList g_messages;

void recordMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QLatin1String(context.category) == QLatin1String("tarnwick.shared"))
        g_messages.append(message);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A failed ASSERT here only returns from this helper, so the calling test carries on without
    // the file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString &folder)
{
    // Hidden names are included and sorted, so dot files left in the trash are counted too.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

class Trash : public testing::Test {
protected:
    void SetUp() override
    {
        m_environment = std::make_unique<TestEnvironment>();
        m_logs = m_environment->root() + QStringLiteral("/logs");
        QDir().mkpath(m_logs);
        g_messages.clear();
        // Installed after clearing, so no earlier test's messages remain; the returned handler is
        // kept for TearDown.
        m_previousHandler = qInstallMessageHandler(recordMessage);
    }
    void TearDown() override { qInstallMessageHandler(m_previousHandler); }

    QString files() const { return trashDirectory() + QStringLiteral("/files"); }
    QString info() const { return trashDirectory() + QStringLiteral("/info"); }

    std::unique_ptr<TestEnvironment> m_environment;
    QString m_logs;
    QtMessageHandler m_previousHandler = nullptr;
};

TEST_F(Trash, LivesInXdgDataHome)
{
    EXPECT_EQ(trashDirectory(), m_environment->dataHome() + QStringLiteral("/Trash"));
}

TEST_F(Trash, MissingFileCountsAsTrashedAndChangesNothing)
{
    EXPECT_TRUE(trashFileAtPath(m_logs + QStringLiteral("/Tarnwick.crash.log")));
    // The trash folder must not even be created for a missing file.
    EXPECT_FALSE(QFileInfo::exists(trashDirectory()));
    EXPECT_TRUE(g_messages.isEmpty());
}

TEST_F(Trash, MovesFileAndWritesRestoreInformation)
{
    // A space and a non-ASCII letter make the percent-encoding of the Path line visible.
    const QString source = m_logs + QStringLiteral("/crash log \u00e9.log");
    writeFile(source, "report");
    // One second of slack on each side, because DeletionDate has only whole seconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    ASSERT_TRUE(trashFileAtPath(source));

    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(readFile(files() + QStringLiteral("/crash log \u00e9.log")), QByteArray("report"));
    const QByteArray infoText = readFile(info() + QStringLiteral("/crash log \u00e9.log.trashinfo"));
    const QRegularExpression layout(QStringLiteral("^\\[Trash Info\\]\nPath=(.*)\nDeletionDate=(.*)\n$"));
    const auto match = layout.match(QString::fromUtf8(infoText));
    ASSERT_TRUE(match.hasMatch()) << infoText.toStdString();
    // Path is the local 8-bit file name, percent-encoded with slashes kept. For example, a space
    // becomes %20 and é becomes %C3%A9.
    EXPECT_EQ(match.captured(1), QString::fromLatin1(QFile::encodeName(source).toPercentEncoding("/")));
    EXPECT_TRUE(match.captured(1).contains(QStringLiteral("crash%20log%20%C3%A9.log")));
    const QDateTime deleted = QDateTime::fromString(match.captured(2), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    EXPECT_TRUE(deleted.isValid()) << match.captured(2).toStdString();
    EXPECT_GE(deleted, before);
    EXPECT_LE(deleted, QDateTime::currentDateTime().addSecs(1));
    EXPECT_TRUE(g_messages.isEmpty());
}

TEST_F(Trash, TakenNameGetsSixCharacterSuffix)
{
    struct Taken {
        const char *what;
        bool file;
        bool infoFile;
    };
    // Each case takes the plain name in files, info or both. Each must push the new file to a
    // suffixed name and leave the older entries untouched.
    for (const Taken taken : { Taken { "file and info", true, true }, Taken { "file only", true, false },
             Taken { "info only", false, true } }) {
        SCOPED_TRACE(taken.what);
        // Emptied for each case, so one case's leftovers do not become a collision in the next.
        QDir(trashDirectory()).removeRecursively();
        QDir().mkpath(files());
        QDir().mkpath(info());
        if (taken.file)
            writeFile(files() + QStringLiteral("/Tarnwick.crash.log"), "older");
        if (taken.infoFile)
            writeFile(info() + QStringLiteral("/Tarnwick.crash.log.trashinfo"), "older info");
        const QString source = m_logs + QStringLiteral("/Tarnwick.crash.log");
        writeFile(source, "newer");

        ASSERT_TRUE(trashFileAtPath(source));

        EXPECT_FALSE(QFileInfo::exists(source));
        if (taken.file) {
            EXPECT_EQ(readFile(files() + QStringLiteral("/Tarnwick.crash.log")), QByteArray("older"));
        }
        if (taken.infoFile) {
            EXPECT_EQ(readFile(info() + QStringLiteral("/Tarnwick.crash.log.trashinfo")), QByteArray("older info"));
        }
        static const QRegularExpression suffixed(QStringLiteral("^Tarnwick\\.crash\\.log[0-9A-Z]{6}$"));
        const QStringList arrived = entries(files()).filter(suffixed);
        // Exactly one suffixed copy must appear, and its information file carries the same
        // suffixed name.
        ASSERT_EQ(arrived.size(), 1) << entries(files()).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(readFile(files() + QLatin1Char('/') + arrived.first()), QByteArray("newer"));
        EXPECT_TRUE(QFileInfo::exists(info() + QLatin1Char('/') + arrived.first() + QStringLiteral(".trashinfo")));
    }
    EXPECT_TRUE(g_messages.isEmpty());
}

TEST_F(Trash, UnwritableTrashLogsOnceAndKeepsFile)
{
    // A plain file where the files folder belongs defeats every write, even for root.
    QDir().mkpath(info());
    writeFile(files(), "not a folder");
    const QString source = m_logs + QStringLiteral("/Tarnwick.exception.log");
    writeFile(source, "report");

    // Failure returns false, leaves the source in place and logs one line with the file name and
    // full path.
    EXPECT_FALSE(trashFileAtPath(source));

    EXPECT_EQ(readFile(source), QByteArray("report"));
    EXPECT_EQ(g_messages,
        QStringList { QStringLiteral("Attempt to trash 'Tarnwick.exception.log' failed (%1).").arg(source) });
    EXPECT_TRUE(entries(info()).isEmpty()) << "no information file is left for a file that was not moved";
}

TEST_F(Trash, CrossesFileSystemsByCopying)
{
    struct stat shm {
    }, data {};
    // A cross-device move only happens when /dev/shm is on a different device (st_dev) than the
    // data home; on the same device a plain rename would do.
    if (stat("/dev/shm", &shm) != 0 || stat(QFile::encodeName(m_environment->dataHome()).constData(), &data) != 0
        || shm.st_dev == data.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/tarnwick-trash-XXXXXX"));
    if (!elsewhere.isValid())
        GTEST_SKIP() << "/dev/shm is not writable";
    const QString source = elsewhere.filePath(QStringLiteral("Tarnwick.crash.log"));
    // 200000 bytes and mode 0640 check that the copy keeps both the whole content and the
    // permission bits.
    writeFile(source, QByteArray(200000, 'x'));
    ASSERT_EQ(chmod(QFile::encodeName(source).constData(), 0640), 0);

    ASSERT_TRUE(trashFileAtPath(source));

    EXPECT_FALSE(QFileInfo::exists(source));
    const QString moved = files() + QStringLiteral("/Tarnwick.crash.log");
    EXPECT_EQ(readFile(moved), QByteArray(200000, 'x'));
    struct stat movedStatus { };
    ASSERT_EQ(stat(QFile::encodeName(moved).constData(), &movedStatus), 0);
    // The mask keeps the permission and special bits and drops the file type.
    EXPECT_EQ(movedStatus.st_mode & 07777, 0640u);
    EXPECT_TRUE(QFileInfo::exists(info() + QStringLiteral("/Tarnwick.crash.log.trashinfo")));
}

TEST_F(Trash, EmptyPathFailsParameterAssertion)
{
    // Any other exception type escapes this catch and gtest fails the test; no exception at all
    // reaches FAIL.
    try {
        trashFileAtPath(QString());
        FAIL() << "no assertion";
    } catch (const std::invalid_argument &error) {
        EXPECT_STREQ(error.what(), "Invalid parameter not satisfying: sourcePath != nil && [sourcePath length] != 0");
    }
}

} // namespace
