#include "TWController.h"

#include "GameConfig.h"
#include "MenuImages.h"
#include "UserDefaults.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {
const QString kDefaultServerKey = QStringLiteral("defaultServer");
const QString kFavoritesKey = QStringLiteral("favorites");
const QString kFallbackServer = QStringLiteral("Argent Dawn");
// Favourite items go right after the header's first separator.
constexpr qsizetype kFavoritePosition = 3;

// A stored value that is not a list of texts counts as absent rather than being overwritten blindly.
std::optional<QStringList> storedFavorites()
{
    const UserDefaults &store = UserDefaults::standard();
    if (!store.contains(kFavoritesKey))
        return std::nullopt;
    const QVariant value = store.object(kFavoritesKey);
    if (value.metaType().id() != QMetaType::QVariantList && value.metaType().id() != QMetaType::QStringList)
        return std::nullopt;
    QStringList names;
    for (const QVariant &entry : value.toList()) {
        if (entry.metaType().id() == QMetaType::QString)
            names.append(entry.toString());
    }
    return names;
}

void storeFavorites(const QStringList &names)
{
    UserDefaults::standard().setObject(kFavoritesKey, QVariant(names));
}
} // namespace

QString TWController::defaultServer()
{
    UserDefaults &store = UserDefaults::standard();
    const QVariant stored = store.object(kDefaultServerKey);
    if (stored.metaType().id() == QMetaType::QString)
        return stored.toString();
    // Read once: the game's own record of the realm gives the first default.
    const QString name = GameConfig::findRealmName().value_or(kFallbackServer);
    store.setObject(kDefaultServerKey, name);
    return name;
}

bool TWController::isFavorite(const QString &serverName)
{
    std::optional<QStringList> favorites = storedFavorites();
    if (!favorites) {
        favorites = QStringList { defaultServer() };
        storeFavorites(*favorites);
    }
    return favorites->contains(serverName);
}

bool TWController::addFavorite(const QString &serverName)
{
    QStringList favorites = storedFavorites().value_or(QStringList {});
    favorites.append(serverName);
    storeFavorites(favorites);
    return true;
}

void TWController::removeFavorite(const QString &serverName)
{
    QStringList favorites = storedFavorites().value_or(QStringList {});
    favorites.removeAll(serverName);
    storeFavorites(favorites);
}

void TWController::serverSelected(QAction *item)
{
    const QString name = titleOf(item);
    if (isFavorite(name)) {
        removeFavorite(name);
        menuRemoveFavorite(item);
    } else {
        addFavorite(name);
        menuAddFavorite(item);
    }
}

void TWController::menuAddFavorite(QAction *item)
{
    auto *favorite = new QAction(m_menu.get());
    favorite->setText(item->text());
    favorite->setIcon(item->icon());
    favorite->setToolTip(item->toolTip());
    favorite->setEnabled(true);
    connect(favorite, &QAction::triggered, this, [this, favorite] { setAsDefault(favorite); });
    const QList<QAction *> items = m_menu->actions();
    QAction *before = items.size() > kFavoritePosition ? items.at(kFavoritePosition) : nullptr;
    m_menu->insertAction(before, favorite);
}

void TWController::menuRemoveFavorite(QAction *item)
{
    const QString title = titleOf(item);
    const QList<QAction *> items = m_menu->actions();
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        QAction *candidate = *it;
        // A realm group that happens to share the name is not a favourite item; keep its servers.
        if (candidate->isSeparator() || candidate->menu() || titleOf(candidate) != title)
            continue;
        m_menu->removeAction(candidate);
        if (candidate->parent() == m_menu.get())
            candidate->deleteLater();
    }
}

void TWController::updateFavorite(QAction *item)
{
    QAction *favorite = itemWithTitle(m_menu.get(), titleOf(item));
    if (!favorite)
        return;
    favorite->setIcon(item->icon());
    favorite->setToolTip(item->toolTip());
}

void TWController::setAsDefault(QAction *item)
{
    const QString name = titleOf(item);
    UserDefaults &store = UserDefaults::standard();
    // The default server's own item comes through here at every first build: rewriting the same
    // name would put a settings-file write, synced to disk, on the UI thread each time.
    if (store.object(kDefaultServerKey) != QVariant(name))
        store.setObject(kDefaultServerKey, name);
    const QList<QAction *> items = m_menu->actions();
    if (!items.isEmpty())
        setTitle(items.first(), name + QStringLiteral("  "));
    if (m_menuItem)
        m_menuItem->setIcon(MenuImages::shared().statusImageForMenuImage(item->icon()));
    updateTrayToolTip();
}

void TWController::updateDefault(int load)
{
    if (m_menuItem)
        m_menuItem->setIcon(MenuImages::shared().statusImage(load));
}
