/*
 * Presents the controller's friends list as a two-level item model. Each friend entry is a
 * top-level row, and the entries in its children list sit beneath it; both levels show the entry's
 * name. The model keeps its own copy of the list in m_rows and answers every query from that copy.
 * When the controller signals a change, follow() compares the new list with the copy and reports
 * the differences to views as removals, inserts, moves and dataChanged notifications, so the views
 * keep their state. Name edits and row removals are handed to the controller, and its change
 * signal comes back through follow().
 */
#include "app/friends/FriendsTreeModel.h"

#include "app/friends/TWFriendsController.h"
#include "core/friends/FriendRecords.h"

#include <QSet>

#include <algorithm>

using namespace FriendRecords;

FriendsTreeModel::FriendsTreeModel(TWFriendsController *friends, QObject *parent)
    : QAbstractItemModel(parent)
    , m_friends(friends)
    , m_rows(friends->friends())
{
    // follow() runs on every friendsChanged. The model is the connection's context object, so the
    // connection ends when the model is destroyed.
    connect(friends, &TWFriendsController::friendsChanged, this, [this] { follow(); });
}

namespace {

// Reads the id key of an entry held as a map. A value that is not a map yields an empty string, so
// all such entries share one id.
QString idOf(const QVariant &entry)
{
    return entry.toMap().value(kId).toString();
}

} // namespace

void FriendsTreeModel::follow()
{
    // The controller is held through a QPointer, so once it is destroyed follow() leaves the rows
    // as they are.
    if (!m_friends)
        return;
    const QVariantList now = m_friends->friends();
    QSet<QString> wanted;
    for (const QVariant &entry : now)
        wanted.insert(idOf(entry));
    // The first pass walks backwards, so removing a row never shifts rows still to be checked, and
    // it drops every row whose id is gone from the new list. Example: old ids A,B,C and new ids
    // C,A remove B at row 1, leaving A,C.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (wanted.contains(idOf(m_rows.at(row))))
            continue;
        beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        endRemoveRows();
    }
    // The second pass makes each position match the new list. Continuing the example, row 0 holds
    // A but C is wanted, so C is taken out at row 1 and inserted at row 0; row 1 then holds A and
    // matches.
    for (int row = 0; row < int(now.size()); ++row) {
        const QString id = idOf(now.at(row));
        // The same id at the same position means the row stays, and only its contents are
        // compared.
        if (row < int(m_rows.size()) && idOf(m_rows.at(row)) == id) {
            const QVariantMap old = m_rows.at(row).toMap();
            const QVariantMap entry = now.at(row).toMap();
            if (old == entry)
                continue;
            m_rows[row] = entry;
            // Runs after m_rows already holds the new entry, because followChildren swaps the
            // entry briefly itself and then restores it.
            followChildren(row, old, entry);
            // Only the name is shown; telling a view of an unchanged name would reset an editor open on it.
            if (old.value(kName) != entry.value(kName))
                emit dataChanged(index(row, NameColumn), index(row, NameColumn), { Qt::DisplayRole, Qt::EditRole });
            continue;
        }
        // Moved or new: an entry found further down is taken out there first.
        for (int later = row + 1; later < int(m_rows.size()); ++later) {
            if (idOf(m_rows.at(later)) != id)
                continue;
            // Only the first later row with this id is removed. If there is none, the entry counts
            // as new and is only inserted.
            beginRemoveRows({}, later, later);
            m_rows.removeAt(later);
            endRemoveRows();
            break;
        }
        // Inserting at row pushes the old occupant down; that row is either matched or moved later
        // in this pass, or cut off by the trim below.
        beginInsertRows({}, row, row);
        m_rows.insert(row, now.at(row));
        endInsertRows();
    }
    // Rows left beyond the new list's length are cut off in one removal. An example is a second
    // row whose id appears only once in the new list.
    if (m_rows.size() > now.size()) {
        beginRemoveRows({}, int(now.size()), int(m_rows.size()) - 1);
        m_rows.erase(m_rows.begin() + now.size(), m_rows.end());
        endRemoveRows();
    }
}

// Reports changes among one friend's children. A change in count becomes a single insert or
// removal at the end of the list. Then each position within the common length whose value differs
// gets a dataChanged. Children are compared by position, not by id, so a child moved inside the
// list shows as changed rows rather than as a move.
void FriendsTreeModel::followChildren(int row, const QVariantMap &old, const QVariantMap &now)
{
    const QVariantList before = old.value(kChildren).toList();
    const QVariantList after = now.value(kChildren).toList();
    const QModelIndex parent = index(row, NameColumn);
    // m_rows already holds the new entry; the counts views see change only inside begin/end.
    const int common = int(std::min(before.size(), after.size()));
    if (after.size() < before.size()) {
        // rowCount reads children from m_rows, so the row shows the old children while the begin
        // call runs and the new entry again before the end call.
        QVariantMap shown = now;
        shown.insert(kChildren, before);
        m_rows[row] = shown;
        beginRemoveRows(parent, common, int(before.size()) - 1);
        m_rows[row] = now;
        endRemoveRows();
    } else if (after.size() > before.size()) {
        QVariantMap shown = now;
        shown.insert(kChildren, before);
        m_rows[row] = shown;
        beginInsertRows(parent, common, int(after.size()) - 1);
        m_rows[row] = now;
        endInsertRows();
    }
    // Only the name column is signalled, since a child row shows nothing else.
    for (int child = 0; child < common; ++child) {
        if (before.at(child) != after.at(child))
            emit dataChanged(index(child, NameColumn, parent), index(child, NameColumn, parent));
    }
}

QVariantMap FriendsTreeModel::friendAt(int row) const
{
    // Out-of-range rows, -1 included, give an empty map, so callers read empty names and ids.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).toMap() : QVariantMap();
}

QVariantList FriendsTreeModel::childrenOf(int friendRow) const
{
    return friendAt(friendRow).value(kChildren).toList();
}

bool FriendsTreeModel::isFriendRow(const QModelIndex &index)
{
    // Needs no model: the internal id set by index() is enough to tell the two levels apart.
    return index.isValid() && index.internalId() == 0;
}

QModelIndex FriendsTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // Checking against rowCount(parent) also rejects rows under a child row, because a child row
    // has no rows of its own.
    if (column < 0 || column >= columnCount(parent) || row < 0 || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, quintptr(0));
    // Example: the children of friend row 2 carry internal id 3, which parent() turns back into
    // row 2.
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex FriendsTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    // The parent index is always built in column 0, whatever column the child is in.
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int FriendsTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_rows.size());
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
    // The Notify column holds only a check state, and only on friend rows. That state is read from
    // the controller's stored list by the friend's id.
    if (index.column() == NotifyColumn) {
        if (!isFriendRow(index) || role != Qt::CheckStateRole)
            return {};
        if (!m_friends)
            return {};
        return m_friends->notifyForFriend(friendAt(index.row()).value(kId).toString()) ? Qt::Checked : Qt::Unchecked;
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (isFriendRow(index))
        return friendAt(index.row()).value(kName).toString();
    // A child row finds its friend through internalId - 1 and reads the child's name by position;
    // a position past the list gives an empty name.
    return childrenOf(int(index.internalId() - 1)).value(index.row()).toMap().value(kName).toString();
}

QVariant FriendsTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == NotifyColumn)
        return tr("Notify");
    // Sections past the two columns get no header.
    return section == NameColumn ? QVariant(tr("Friends")) : QVariant();
}

Qt::ItemFlags FriendsTreeModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    // Child rows keep only the base flags, so they can be neither edited nor checked. A friend row
    // is checkable in Notify and editable in Name.
    if (isFriendRow(index))
        flags |= index.column() == NotifyColumn ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return flags;
}

bool FriendsTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The row is checked against the controller's list, not m_rows, because the edit below indexes
    // that list.
    if (!m_friends || !isFriendRow(index) || index.row() >= m_friends->friends().size())
        return false;
    if (index.column() == NotifyColumn && role == Qt::CheckStateRole) {
        // The controller stores the choice but does not emit friendsChanged for it, so the model
        // tells the views itself.
        m_friends->setNotifyForFriend(friendAt(index.row()).value(kId).toString(), value.toInt() == Qt::Checked);
        emit dataChanged(index, index, { Qt::CheckStateRole });
        return true;
    }
    if (index.column() != NameColumn || role != Qt::EditRole)
        return false;
    // The whole entry is copied from the controller and only its name is replaced, so id, status
    // and children stay as the controller holds them.
    QVariantMap entry = m_friends->friends().at(index.row()).toMap();
    entry.insert(kName, value.toString());
    // The controller's change comes back through follow(), as a change of this row.
    m_friends->replaceObjectInFriendsAtIndex(index.row(), entry);
    return true;
}

bool FriendsTreeModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // Only top-level rows can be removed, and the whole range must lie within the rows shown.
    if (!m_friends || parent.isValid() || row < 0 || count < 1 || row + count > rowCount())
        return false;
    // Removing at the same index count times takes out consecutive rows, since each removal shifts
    // the rest up. Each call makes the controller emit friendsChanged, which follow() turns into a
    // row removal.
    for (int i = 0; i < count; ++i)
        m_friends->removeObjectFromFriendsAtIndex(row);
    return true;
}
