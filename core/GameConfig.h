#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Reads the realm name that the game records in its configuration file (WTF/Config.wtf), which
// supplies the first default server. Needs no widgets.
class GameConfig {
public:
    // The name from the first "realmName" entry: the text after the entry's separator and opening
    // quote, up to a closing quote found within the next 25 characters (so at most 24 characters,
    // possibly empty). nullopt when there is no entry or no closing quote within reach.
    static std::optional<QString> realmNameFromText(const QString &text);

    // Every place a configuration file is looked for, in order: the original installation path,
    // then the Wine, Lutris, Steam (Proton) and Battle.net layouts Linux players use.
    static QStringList candidatePaths();

    // The name from the first candidate file that can be read and holds a usable entry.
    static std::optional<QString> findRealmName();
};
