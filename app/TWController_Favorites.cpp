#include "app/TWController.h"

#include "app/MenuImages.h"
#include "core/GameConfig.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QLoggingCategory>
#include <QMenu>
#include <QSystemTrayIcon>
#include <algorithm>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcController)

namespace {
const QString kDefaultServerKey = QStringLiteral("defaultServer");
const QString kFavoritesKey = QStringLiteral("favorites");
const QString kFallbackServer = QStringLiteral("Argent Dawn");
// Favourite items go right after the header's first separator.
constexpr qsizetype kFavoritePosition = 3;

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
        qCWarning(lcController).noquote()
            << "the stored" << key << "is of an unexpected kind and could not be kept aside; left in place";
        return false;
    }
    qCWarning(lcController).noquote() << "the stored" << key << "is of an unexpected kind; kept aside under" << aside;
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

QString TWController::defaultServer()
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

bool TWController::isFavorite(const QString &serverName)
{
    std::optional<QVariantList> favorites = storedFavorites();
    if (!favorites) {
        favorites = QVariantList { defaultServer() };
        storeFavorites(*favorites);
    }
    return std::any_of(favorites->cbegin(), favorites->cend(),
        [&serverName](const QVariant &entry) { return isText(entry) && entry.toString() == serverName; });
}

bool TWController::addFavorite(const QString &serverName)
{
    QVariantList favorites = storedFavorites().value_or(QVariantList {});
    favorites.append(serverName);
    storeFavorites(favorites);
    return true;
}

void TWController::removeFavorite(const QString &serverName)
{
    QVariantList favorites = storedFavorites().value_or(QVariantList {});
    favorites.removeIf(
        [&serverName](const QVariant &entry) { return isText(entry) && entry.toString() == serverName; });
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
    if (store.object(kDefaultServerKey) != QVariant(name) && clearOddValue(store, kDefaultServerKey, isText))
        store.setObject(kDefaultServerKey, name);
    const QList<QAction *> items = m_menu->actions();
    if (!items.isEmpty())
        setTitle(items.first(), name + QStringLiteral("  "));
    if (m_menuItem)
        m_menuItem->setIcon(MenuImages::shared().statusImageForMenuImage(item->icon()));
    updateTrayToolTip();
}

void TWController::updateDefault(Load::Code load)
{
    if (m_menuItem)
        m_menuItem->setIcon(MenuImages::shared().statusImage(load));
}
