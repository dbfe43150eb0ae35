/*
 * Loads thirteen SVG icons once from compiled resources into a process-wide instance and maps load
 * codes to them. Copies of a QIcon share its cacheKey, so statusImageForMenuImage can tell which
 * shared menu icon an item shows and return the matching status icon. named() looks an icon up by
 * its resource base name.
 */
#include "app/MenuImages.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcImages, "tarnwick.images")

// The resource lives in a static library, so its registration has to be referenced explicitly or the
// linker drops it. Q_INIT_RESOURCE cannot be used inside a namespace or a class.
static void initImageResources()
{
    Q_INIT_RESOURCE(images);
}

namespace {

QIcon load(const char *name)
{
    // For example, "menulow" becomes ":/images/menulow.svg".
    const QString path = QStringLiteral(":/images/%1.svg").arg(QLatin1String(name));
    // A missing file is only logged; construction goes on, so one absent image does not stop the
    // others from loading.
    if (!QFile::exists(path))
        qCWarning(lcImages) << "image missing from the resources:" << path;
    return QIcon(path);
}

} // namespace

MenuImages::MenuImages()
    : serverdown((initImageResources(), load("serverdown")))
    , serverlow(load("serverlow"))
    , servermedium(load("servermedium"))
    , serverhigh(load("serverhigh"))
    , serverqueued(load("serverqueued"))
    , menudown(load("menudown"))
    , menulow(load("menulow"))
    , menumedium(load("menumedium"))
    , menuhigh(load("menuhigh"))
    , menuqueued(load("menuqueued"))
    , playing(load("playing"))
    , notPlaying(load("notplaying"))
    , offline(load("offlinegrey"))
{
}

const MenuImages &MenuImages::shared()
{
    // Q_ASSERT_X checks only in debug builds.
    Q_ASSERT_X(qobject_cast<QGuiApplication *>(QCoreApplication::instance()), "MenuImages::shared",
        "icons need a QGuiApplication");
    // Never destroyed: QIcon must not outlive the application object, and the images are used
    // until the process ends.
    static const MenuImages *const images = new MenuImages();
    // A function-local static is constructed once, on the first call, even when several threads
    // call at the same time.
    return *images;
}

const QIcon &MenuImages::statusImage(Load::Code load) const
{
    switch (load) {
    case Load::Down:
        return serverdown;
    case Load::Low:
        return serverlow;
    case Load::Medium:
        return servermedium;
    case Load::High:
        return serverhigh;
    // Any code other than the four named ones, such as a queued code or an unknown value, gets the
    // queued image.
    default:
        return serverqueued;
    }
}

const QIcon &MenuImages::menuImage(Load::Code load) const
{
    switch (load) {
    case Load::Down:
        return menudown;
    case Load::Low:
        return menulow;
    case Load::Medium:
        return menumedium;
    case Load::High:
        return menuhigh;
    default:
        return menuqueued;
    }
}

const QIcon &MenuImages::statusImageForMenuImage(const QIcon &menuIcon) const
{
    // Only the shared instances match. menudown is not tested explicitly because it falls through
    // to serverdown like any unmatched icon.
    const qint64 key = menuIcon.cacheKey();
    if (key == menuhigh.cacheKey())
        return serverhigh;
    if (key == menumedium.cacheKey())
        return servermedium;
    if (key == menulow.cacheKey())
        return serverlow;
    if (key == menuqueued.cacheKey())
        return serverqueued;
    return serverdown;
}

QIcon MenuImages::named(const QString &name) const
{
    // The keys are the resource file names, so the notPlaying and offline fields are found as
    // "notplaying" and "offlinegrey".
    const std::pair<const char *, const QIcon *> table[] = {
        { "serverdown", &serverdown },
        { "serverlow", &serverlow },
        { "servermedium", &servermedium },
        { "serverhigh", &serverhigh },
        { "serverqueued", &serverqueued },
        { "menudown", &menudown },
        { "menulow", &menulow },
        { "menumedium", &menumedium },
        { "menuhigh", &menuhigh },
        { "menuqueued", &menuqueued },
        { "playing", &playing },
        { "notplaying", &notPlaying },
        { "offlinegrey", &offline },
    };
    for (const auto &[key, icon] : table) {
        // The comparison is exact and case-sensitive: "MenuLow" finds nothing.
        if (name == QLatin1String(key))
            return *icon;
    }
    // An unknown name gives a default-constructed, null QIcon.
    return {};
}
