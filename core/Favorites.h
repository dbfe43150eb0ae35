#pragma once

#include <QString>

// The player's favourite servers and default server as the settings store keeps them ("favorites",
// "defaultServer"). A stored value of another kind than this version writes is read as absent and
// kept aside under "<key>.unreadable" before the key is written again.
namespace Favorites {

// The stored default server; before one is stored, the game's own record of the realm (or
// "Argent Dawn"), which is stored then.
QString defaultServer();
// Stores name as the default server unless it is already the stored one.
void setDefaultServer(const QString &name);

// Whether the server is a favourite. Before a list is stored, the default server is the one
// favourite, and that list is stored.
bool isFavorite(const QString &serverName);
bool addFavorite(const QString &serverName);
void removeFavorite(const QString &serverName);

} // namespace Favorites
