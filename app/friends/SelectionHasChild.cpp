#include "SelectionHasChild.h"

#include "FriendsTreeModel.h"

bool SelectionHasChild::transformedValue(const QModelIndexList &selection)
{
    return !selection.isEmpty() && FriendsTreeModel::isFriendRow(selection.first());
}
