#pragma once

#include <QSortFilterProxyModel>

// Shows every folder and file of the script chooser but lets only executable files be chosen: a
// script rule runs the file, so a plain file would fail silently at the first alert. Folders stay
// enabled so the player can walk into them.
class ExecutableFileFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    Qt::ItemFlags flags(const QModelIndex &index) const override;
};
