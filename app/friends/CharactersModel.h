#pragma once

#include <QAbstractTableModel>
#include <QPointer>

class TWFriendsController;

// The user's own characters as a table (character name, realm). Edits, new rows and removals go
// through the controller's list operations, which keep the submenu in step and upload the list.
class CharactersModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, ServerColumn, ColumnCount };

    explicit CharactersModel(TWFriendsController *friends, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex &parent = {}) override;
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;

private:
    QPointer<TWFriendsController> m_friends;
    bool m_changing = false;
};
