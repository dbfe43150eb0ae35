#pragma once

#include "core/Load.h"

#include <QIcon>
#include <QString>

// The thirteen images of the status item and its menu. Each is loaded once and every item shares
// that one QIcon, so a load can be recognised from an item's icon by comparing cacheKey().
class MenuImages {
public:
    // Needs a QGuiApplication; the first call loads the images.
    static const MenuImages &shared();

    // By load code; any code outside the vocabulary shows as queued.
    const QIcon &statusImage(Load::Code load) const;
    const QIcon &menuImage(Load::Code load) const;
    // The status image that matches one of the five shared menu images; anything else, a copy
    // loaded elsewhere included, gives "serverdown".
    const QIcon &statusImageForMenuImage(const QIcon &menuIcon) const;

    // The icon stored under an image name ("serverdown", "menulow", "offlinegrey", ...), or a null
    // icon for an unknown name.
    QIcon named(const QString &name) const;

    const QIcon serverdown;
    const QIcon serverlow;
    const QIcon servermedium;
    const QIcon serverhigh;
    const QIcon serverqueued;
    const QIcon menudown;
    const QIcon menulow;
    const QIcon menumedium;
    const QIcon menuhigh;
    const QIcon menuqueued;
    const QIcon playing;
    const QIcon notPlaying;
    const QIcon offline;

private:
    MenuImages();
};
