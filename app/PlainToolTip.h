#pragma once

#include <QString>

// A tooltip that shows text exactly as given. Qt renders a tooltip that looks like markup as rich
// text, so a feed or server text such as "<img src=...>" would otherwise load an image or change
// the layout; such text is escaped into markup that displays it literally.
QString plainToolTip(const QString &text);
