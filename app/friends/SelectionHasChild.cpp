/*
 * Only the first selected row decides whether the selection counts as a friend.
 */
#include "app/friends/SelectionHasChild.h"

#include "app/friends/FriendsTreeModel.h"

bool SelectionHasChild::transformedValue(const QModelIndexList &selection)
{
    return !selection.isEmpty() && FriendsTreeModel::isFriendRow(selection.first());
}
