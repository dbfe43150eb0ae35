/*
 * Presents the friends controller's character list as an editable two-column table, reading each
 * row's map by the key keyOf picks for the column. Edits, inserts and removals call the
 * controller's list methods between the model's own begin/end notifications, with m_changing set
 * around those calls so the controller's charactersChanged signal does not also reset the model
 * mid-change. Changes made anywhere else arrive only through that signal and reset the whole
 * model.
 */
#include "app/friends/CharactersModel.h"

#include "app/friends/TWFriendsController.h"
#include "core/friends/FriendRecords.h"

using namespace FriendRecords;

namespace {

const QString &keyOf(int column)
{
    // Any column other than ServerColumn reads the name key.
    return column == CharactersModel::ServerColumn ? kServer : kName;
}

} // namespace

CharactersModel::CharactersModel(TWFriendsController *friends, QObject *parent)
    : QAbstractTableModel(parent)
    , m_friends(friends)
{
    // Changes from elsewhere (a sign-in's answer, a sign-out) replace the whole table.
    connect(friends, &TWFriendsController::charactersChanged, this, [this] {
        if (!m_changing) {
            beginResetModel();
            endResetModel();
        }
    });
}

int CharactersModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat, so child indexes have no rows; a cleared controller pointer gives an
    // empty table.
    return parent.isValid() || !m_friends ? 0 : int(m_friends->characters().size());
}

int CharactersModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CharactersModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return m_friends->characters().at(index.row()).toMap().value(keyOf(index.column())).toString();
}

QVariant CharactersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == ServerColumn ? tr("Realm") : tr("Character");
}

Qt::ItemFlags CharactersModel::flags(const QModelIndex &index) const
{
    // Only valid cells are editable.
    return QAbstractTableModel::flags(index) | (index.isValid() ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

bool CharactersModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::EditRole)
        return false;
    m_changing = true;
    m_friends->setCharacterValue(index.row(), keyOf(index.column()), value.toString());
    m_changing = false;
    // Emitted here because the controller's own signal was ignored while m_changing was set.
    emit dataChanged(index, index, { Qt::DisplayRole, Qt::EditRole });
    return true;
}

bool CharactersModel::insertRows(int row, int count, const QModelIndex &parent)
{
    // row may equal rowCount to append: with 3 rows, insertRows(3, 2) adds rows 3 and 4.
    if (parent.isValid() || row < 0 || row > rowCount() || count < 1)
        return false;
    beginInsertRows(parent, row, row + count - 1);
    m_changing = true;
    for (int i = 0; i < count; ++i)
        m_friends->insertObjectInCharacters(characterRecord(QString(), QString()), row + i);
    m_changing = false;
    endInsertRows();
    return true;
}

bool CharactersModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count < 1 || row + count > rowCount())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    m_changing = true;
    for (int i = 0; i < count; ++i)
        m_friends->removeObjectFromCharactersAtIndex(row);
    m_changing = false;
    endRemoveRows();
    return true;
}
