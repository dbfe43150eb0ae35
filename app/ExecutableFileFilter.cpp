/*
 * Clears the selectable and enabled flags of non-executable files. Folders, invalid indexes and
 * any source that is not a QFileSystemModel keep their flags.
 */
#include "app/ExecutableFileFilter.h"

#include <QFileInfo>
#include <QFileSystemModel>

Qt::ItemFlags ExecutableFileFilter::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (!files || !index.isValid())
        return flags;
    // isDir and fileInfo take source-model indexes, not this proxy's.
    const QModelIndex source = mapToSource(index);
    if (files->isDir(source))
        return flags;
    if (!files->fileInfo(source).isExecutable())
        flags &= ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return flags;
}
