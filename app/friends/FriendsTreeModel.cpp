#include "app/friends/FriendsTreeModel.h"

#include "app/friends/TWFriendsController.h"
#include "core/friends/FriendRecords.h"

using namespace FriendRecords;

FriendsTreeModel::FriendsTreeModel(TWFriendsController *friends, QObject *parent)
    : QAbstractItemModel(parent)
    , m_friends(friends)
{
    connect(friends, &TWFriendsController::friendsChanged, this, [this] {
        if (!m_changing) {
            beginResetModel();
            endResetModel();
        }
    });
}

QVariantList FriendsTreeModel::childrenOf(int friendRow) const
{
    if (!m_friends || friendRow < 0 || friendRow >= m_friends->friends().size())
        return {};
    return m_friends->friends().at(friendRow).toMap().value(kChildren).toList();
}

bool FriendsTreeModel::isFriendRow(const QModelIndex &index)
{
    return index.isValid() && index.internalId() == 0;
}

QModelIndex FriendsTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= columnCount(parent) || row < 0 || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, quintptr(0));
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex FriendsTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int FriendsTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!m_friends)
        return 0;
    if (!parent.isValid())
        return int(m_friends->friends().size());
    if (isFriendRow(parent))
        return int(childrenOf(parent.row()).size());
    return 0;
}

int FriendsTreeModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant FriendsTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.column() == NotifyColumn) {
        if (!isFriendRow(index) || role != Qt::CheckStateRole)
            return {};
        const QString id = m_friends->friends().at(index.row()).toMap().value(kId).toString();
        return m_friends->notifyForFriend(id) ? Qt::Checked : Qt::Unchecked;
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (isFriendRow(index))
        return m_friends->friends().at(index.row()).toMap().value(kName).toString();
    return childrenOf(int(index.internalId() - 1)).value(index.row()).toMap().value(kName).toString();
}

QVariant FriendsTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == NotifyColumn)
        return QStringLiteral("Notify");
    return section == NameColumn ? QVariant(QStringLiteral("Friends")) : QVariant();
}

Qt::ItemFlags FriendsTreeModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    if (isFriendRow(index))
        flags |= index.column() == NotifyColumn ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return flags;
}

bool FriendsTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (isFriendRow(index) && index.column() == NotifyColumn && role == Qt::CheckStateRole) {
        const QString id = m_friends->friends().at(index.row()).toMap().value(kId).toString();
        m_friends->setNotifyForFriend(id, value.toInt() == Qt::Checked);
        emit dataChanged(index, index, { Qt::CheckStateRole });
        return true;
    }
    if (!isFriendRow(index) || index.column() != NameColumn || role != Qt::EditRole)
        return false;
    QVariantMap entry = m_friends->friends().at(index.row()).toMap();
    entry.insert(kName, value.toString());
    m_changing = true;
    m_friends->replaceObjectInFriendsAtIndex(index.row(), entry);
    m_changing = false;
    emit dataChanged(index, index, { Qt::DisplayRole, Qt::EditRole });
    return true;
}

bool FriendsTreeModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count < 1 || row + count > rowCount())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    m_changing = true;
    for (int i = 0; i < count; ++i)
        m_friends->removeObjectFromFriendsAtIndex(row);
    m_changing = false;
    endRemoveRows();
    return true;
}
