#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One item of a com.canonical.dbusmenu layout, with the properties a panel shows.
struct DBusMenuNode {
    int id = 0;
    QString label; // with the dbusmenu mnemonic marks undone ("__" -> "_", "_x" -> "x")
    bool enabled = true;
    bool visible = true;
    bool isSeparator = false;
    bool hasSubmenu = false;
    QByteArray iconData; // PNG bytes, empty when the item has no image
    QList<DBusMenuNode> children;

    // The first direct child with this label.
    const DBusMenuNode *find(const QString &childLabel) const;
    // Labels of the visible children, separators as "-".
    QStringList childLabels() const;
    QList<DBusMenuNode> visibleChildren() const;
};
