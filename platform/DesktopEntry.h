#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// An application's desktop entry (freedesktop Desktop Entry Specification 1.5): the few keys needed
// to find an application by its name and start it.
class DesktopEntry {
public:
    QString filePath;
    QString name; // the untranslated Name key
    QString exec; // the Exec key with the general string escapes already decoded
    QString workingDirectory; // the Path key
    QString type;
    bool hidden = false;

    // Reads the [Desktop Entry] group. nullopt when there is no such group.
    static std::optional<DesktopEntry> fromData(const QByteArray &data, const QString &filePath = {});

    // Splits an Exec value into program and arguments by the Desktop Entry quoting rules, also
    // accepting the shell-style quoting that Wine and others write (quotes inside an argument,
    // single quotes, backslash escapes outside quotes). Field codes (%f, %U, %i, ...) are dropped,
    // "%%" becomes "%". nullopt for an unterminated quote or a value that names no program.
    static std::optional<QStringList> execArguments(const QString &exec);

    // $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS entry's applications folder, with the
    // defaults of the XDG Base Directory Specification when the variables are unset.
    static QStringList applicationFolders();

    // The first launchable application entry (Type=Application, not Hidden, Exec present) whose
    // Name equals name exactly. Folders are searched in precedence order, including subfolders; an
    // entry hidden by a same-named file in an earlier folder is not used.
    static std::optional<DesktopEntry> findByName(const QString &name, const QStringList &folders);
};
