#include "app/MenuImages.h"

#include <QImage>
#include <QPixmap>
#include <QSet>
#include <gtest/gtest.h>

namespace {

const char *const kNames[] = { "serverdown", "serverlow", "servermedium", "serverhigh", "serverqueued", "menudown",
    "menulow", "menumedium", "menuhigh", "menuqueued", "playing", "notplaying", "offlinegrey" };

} // namespace

// Every image renders at the sizes a panel and a menu use: not blank, not one flat colour.
TEST(MenuImages, EveryImageRendersAtPanelSizes)
{
    const MenuImages &images = MenuImages::shared();
    for (const char *name : kNames) {
        const QIcon icon = images.named(QLatin1String(name));
        ASSERT_FALSE(icon.isNull()) << name;
        for (int size : { 16, 22, 48 }) {
            const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(image.width(), size) << name;
            int opaque = 0;
            QSet<QRgb> colours;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    if (qAlpha(pixel) > 200) {
                        ++opaque;
                        colours.insert(pixel);
                    }
                }
            }
            EXPECT_GT(opaque, size * size / 5) << name << " at " << size;
            EXPECT_GT(colours.size(), 1) << name << " at " << size;
        }
    }
}

TEST(MenuImages, LoadCodesPickSharedImages)
{
    const MenuImages &images = MenuImages::shared();
    EXPECT_EQ(&images, &MenuImages::shared());
    const struct {
        Load::Code load;
        const QIcon *status;
        const QIcon *menu;
    } cases[] = {
        { Load::Down, &images.serverdown, &images.menudown },
        { Load::Low, &images.serverlow, &images.menulow },
        { Load::Medium, &images.servermedium, &images.menumedium },
        { Load::High, &images.serverhigh, &images.menuhigh },
        { Load::Queued, &images.serverqueued, &images.menuqueued },
        { Load::Unknown, &images.serverqueued, &images.menuqueued },
        { static_cast<Load::Code>(7), &images.serverqueued, &images.menuqueued },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(images.statusImage(c.load).cacheKey(), c.status->cacheKey()) << c.load;
        EXPECT_EQ(images.menuImage(c.load).cacheKey(), c.menu->cacheKey()) << c.load;
        // A copy held by a menu item keeps the identity.
        const QIcon copy = images.menuImage(c.load);
        EXPECT_EQ(
            images.statusImageForMenuImage(copy).cacheKey(), (c.load == 0 ? images.serverdown : *c.status).cacheKey());
    }

    // Thirteen distinct images.
    QSet<qint64> keys;
    for (const char *name : kNames)
        keys.insert(images.named(QLatin1String(name)).cacheKey());
    EXPECT_EQ(keys.size(), 13);
    EXPECT_TRUE(images.named(QStringLiteral("nosuchimage")).isNull());

    // An equal-looking icon loaded separately is not one of the shared images.
    const QIcon separate(QStringLiteral(":/images/menuhigh.svg"));
    EXPECT_EQ(images.statusImageForMenuImage(separate).cacheKey(), images.serverdown.cacheKey());
    EXPECT_EQ(images.statusImageForMenuImage(QIcon()).cacheKey(), images.serverdown.cacheKey());
}

// At a device pixel ratio of 2 (QT_SCALE_FACTOR=2, a HiDPI screen) every image is drawn at the
// device's resolution from its vector source: the 22-point pixmap is the 44-pixel drawing itself,
// not the 22-pixel one enlarged, which would blur every edge.
TEST(MenuImages, EveryImageIsDrawnAtTheDeviceResolutionOnHiDpiScreens)
{
    const MenuImages &images = MenuImages::shared();
    for (const char *name : kNames) {
        const QIcon icon = images.named(QLatin1String(name));
        const QPixmap doubled = icon.pixmap(QSize(22, 22), 2.0);
        ASSERT_EQ(doubled.devicePixelRatio(), 2.0) << name;
        ASSERT_EQ(doubled.size(), QSize(44, 44)) << name;
        const QImage drawn = doubled.toImage().convertToFormat(QImage::Format_ARGB32);
        QImage native = icon.pixmap(QSize(44, 44), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        native.setDevicePixelRatio(2.0);
        EXPECT_EQ(drawn, native) << name << ": not drawn at 44 pixels";
        QImage enlarged = icon.pixmap(QSize(22, 22), 1.0)
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32)
                              .scaled(44, 44, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        enlarged.setDevicePixelRatio(2.0);
        EXPECT_NE(drawn, enlarged) << name << ": the same as the small image enlarged";
    }
}
