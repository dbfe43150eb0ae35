/*
 * Checks the autostart desktop entry: where it lives, how its presence and keys decide whether it
 * counts as enabled, and what setEnabled writes and removes. Written entries are parsed back with
 * DesktopEntry, so Exec must give back exactly the program path, and desktop-file-validate must
 * accept them. Every case removes the entry first, so no file carries over between cases.
 */
#include "platform/AutostartEntry.h"
#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Creates the autostart folder if needed and truncates any earlier entry.
void writeEntry(const QByteArray &text)
{
    QDir().mkpath(QFileInfo(AutostartEntry::path()).path());
    QFile file(AutostartEntry::path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

TEST(AutostartEntry, LivesInTheConfigHomesAutostartFolder)
{
    EXPECT_EQ(AutostartEntry::path(),
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/tarnwick.desktop"));
}

TEST(AutostartEntry, StateIsWhatTheFolderHolds)
{
    const QByteArray start = "[Desktop Entry]\nType=Application\nName=Tarnwick\nExec=tarnwick\n";
    // A nullopt file means no entry at all, which counts as disabled. Only keys in the [Desktop
    // Entry] group count: Hidden in an action group leaves the entry enabled, while a file with no
    // such group, or an empty one, is off.
    const struct {
        const char *label;
        std::optional<QByteArray> file;
        bool enabled;
    } cases[] = {
        { "no entry", std::nullopt, false },
        { "plain entry", start, true },
        { "Hidden=true", start + "Hidden=true\n", false },
        { "Hidden=false", start + "Hidden=false\n", true },
        { "GNOME's switch off", start + "X-GNOME-Autostart-enabled=false\n", false },
        { "GNOME's switch on", start + "X-GNOME-Autostart-enabled=true\n", true },
        { "Hidden in another group", start + "[Desktop Action x]\nHidden=true\n", true },
        { "no Desktop Entry group", QByteArray("Exec=tarnwick\n"), false },
        { "empty file", QByteArray(), false },
    };
    // The entry is removed before each case, and once more after the loop, so no case sees
    // another's file.
    for (const auto &c : cases) {
        QFile::remove(AutostartEntry::path());
        if (c.file)
            writeEntry(*c.file);
        EXPECT_EQ(AutostartEntry::isEnabled(), c.enabled) << c.label;
    }
    QFile::remove(AutostartEntry::path());
}

// The written entry is valid and starts exactly the program given, whatever its path holds.
TEST(AutostartEntry, WrittenEntryStartsTheProgramAndRemovingSwitchesOff)
{
    // These paths hold a space, double quotes, $, a backtick, a backslash and %. All of them need
    // quoting or escaping in Exec.
    const QString programs[] = {
        QStringLiteral("/usr/bin/tarnwick"),
        QStringLiteral("/home/player/My Games/tarnwick"),
        QStringLiteral("/opt/odd \"name\" $HOME `x` \\ 100%/tarnwick"),
    };
    for (const QString &program : programs) {
        QFile::remove(AutostartEntry::path());
        ASSERT_TRUE(AutostartEntry::setEnabled(true, program)) << program.toStdString();
        EXPECT_TRUE(AutostartEntry::isEnabled());
        QFile file(AutostartEntry::path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::optional<DesktopEntry> entry = DesktopEntry::fromData(file.readAll());
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->type, QStringLiteral("Application"));
        EXPECT_EQ(entry->name, QStringLiteral("Tarnwick"));
        // The round trip must give exactly one argument equal to the path, with nothing split or
        // expanded.
        EXPECT_EQ(DesktopEntry::execArguments(entry->exec), QStringList { program }) << entry->exec.toStdString();
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is installed by scripts/setup";
        QProcess validate;
        validate.start(validator, { AutostartEntry::path() });
        ASSERT_TRUE(validate.waitForFinished(30000));
        const QByteArray complaints = validate.readAll();
        EXPECT_EQ(validate.exitCode(), 0) << complaints.toStdString();
        // Beyond a zero exit code, any output containing "error" fails the case.
        EXPECT_FALSE(complaints.contains("error")) << complaints.toStdString();
    }

    // A hidden entry is replaced, not left hidden.
    writeEntry("[Desktop Entry]\nType=Application\nName=Tarnwick\nExec=tarnwick\nHidden=true\n");
    // Enabling over a Hidden=true entry must leave an entry that counts as enabled.
    ASSERT_TRUE(AutostartEntry::setEnabled(true, programs[0]));
    EXPECT_TRUE(AutostartEntry::isEnabled());

    // Switching off deletes the file rather than writing Hidden=true.
    EXPECT_TRUE(AutostartEntry::setEnabled(false, programs[0]));
    EXPECT_FALSE(QFileInfo::exists(AutostartEntry::path()));
    // Switching off what is already off succeeds.
    EXPECT_TRUE(AutostartEntry::setEnabled(false, programs[0]));
}
