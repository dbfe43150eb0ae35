#include "core/Favorites.h"

#include "core/GameConfig.h"
#include "platform/UserDefaults.h"

#include <QLoggingCategory>
#include <QVariant>
#include <QVariantList>
#include <algorithm>
#include <optional>

Q_LOGGING_CATEGORY(lcFavorites, "tarnwick.favorites")

namespace {
const QString kDefaultServerKey = QStringLiteral("defaultServer");
const QString kFavoritesKey = QStringLiteral("favorites");
const QString kFallbackServer = QStringLiteral("Argent Dawn");

bool isText(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QString;
}

bool isList(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantList || value.metaType().id() == QMetaType::QStringList;
}

// A stored value of another kind than this version writes (from a hand edit or another version) is
// read as absent. Before the key is written it moves aside, under "<key>.unreadable", so it is never
// lost; false when it is still in the way because the store could not be written.
bool clearOddValue(UserDefaults &store, const QString &key, bool (*expectedKind)(const QVariant &))
{
    if (!store.contains(key))
        return true;
    const QVariant stored = store.object(key);
    if (expectedKind(stored))
        return true;
    const QString base = key + QStringLiteral(".unreadable");
    QString aside = base;
    for (int n = 2; store.contains(aside) && store.object(aside) != stored; ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    if (!store.apply({ { aside, stored } }, { key })) {
        qCWarning(lcFavorites).noquote() << "the stored" << key
                                         << "is of an unexpected kind and could not be kept aside; left in place";
        return false;
    }
    qCWarning(lcFavorites).noquote() << "the stored" << key << "is of an unexpected kind; kept aside under" << aside;
    return true;
}

// The stored list as it stands, entries of any kind included, so that writing it back keeps them.
std::optional<QVariantList> storedFavorites()
{
    const QVariant value = UserDefaults::standard().object(kFavoritesKey);
    if (!isList(value))
        return std::nullopt;
    return value.toList();
}

bool storeFavorites(const QVariantList &entries)
{
    UserDefaults &store = UserDefaults::standard();
    return clearOddValue(store, kFavoritesKey, isList) && store.setObject(kFavoritesKey, entries);
}
} // namespace

namespace Favorites {

QString defaultServer()
{
    UserDefaults &store = UserDefaults::standard();
    const QVariant stored = store.object(kDefaultServerKey);
    if (isText(stored))
        return stored.toString();
    // Read once: the game's own record of the realm gives the first default.
    const QString name = GameConfig::findRealmName().value_or(kFallbackServer);
    if (clearOddValue(store, kDefaultServerKey, isText))
        store.setObject(kDefaultServerKey, name);
    return name;
}

void setDefaultServer(const QString &name)
{
    UserDefaults &store = UserDefaults::standard();
    // The default server's own item comes through here at every first build: rewriting the same
    // name would put a settings-file write, synced to disk, on the UI thread each time.
    if (store.object(kDefaultServerKey) != QVariant(name) && clearOddValue(store, kDefaultServerKey, isText))
        store.setObject(kDefaultServerKey, name);
}

bool isFavorite(const QString &serverName)
{
    std::optional<QVariantList> favorites = storedFavorites();
    if (!favorites) {
        favorites = QVariantList { defaultServer() };
        storeFavorites(*favorites);
    }
    return std::any_of(favorites->cbegin(), favorites->cend(),
        [&serverName](const QVariant &entry) { return isText(entry) && entry.toString() == serverName; });
}

bool addFavorite(const QString &serverName)
{
    QVariantList favorites = storedFavorites().value_or(QVariantList {});
    favorites.append(serverName);
    storeFavorites(favorites);
    return true;
}

void removeFavorite(const QString &serverName)
{
    QVariantList favorites = storedFavorites().value_or(QVariantList {});
    favorites.removeIf(
        [&serverName](const QVariant &entry) { return isText(entry) && entry.toString() == serverName; });
    storeFavorites(favorites);
}

} // namespace Favorites
