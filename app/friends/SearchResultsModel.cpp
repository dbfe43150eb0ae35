/*
 * Lists the names of the controller's current search results as a flat, read-only model that holds
 * no copy. Rows and names are read from the controller on every call, and each
 * searchResultsChanged resets the model.
 */
#include "app/friends/SearchResultsModel.h"

#include "app/friends/TWFriendsController.h"
#include "core/friends/FriendRecords.h"

SearchResultsModel::SearchResultsModel(TWFriendsController *friends, QObject *parent)
    : QAbstractListModel(parent)
    , m_friends(friends)
{
    connect(friends, &TWFriendsController::searchResultsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int SearchResultsModel::rowCount(const QModelIndex &parent) const
{
    // There are no rows under any index, and none once the controller is gone.
    return parent.isValid() || !m_friends ? 0 : int(m_friends->searchResults().size());
}

QVariant SearchResultsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
        return {};
    return entry(index.row()).value(FriendRecords::kName).toString();
}

QVariantMap SearchResultsModel::entry(int row) const
{
    return m_friends ? m_friends->searchResults().value(row).toMap() : QVariantMap();
}
