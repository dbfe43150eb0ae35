#pragma once

#include <QAbstractItemModel>
#include <QPointer>

class TWFriendsController;

// The friends as a tree: each friend a top-level row, the rows of its "children" beneath it. A
// friend's name can be edited; removing a friend goes through the controller, which tells the
// service. A friend row's "Notify" check box asks for a notification when the friend starts playing.
class FriendsTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { NameColumn, NotifyColumn, ColumnCount };

    explicit FriendsTreeModel(TWFriendsController *friends, QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;

    // Whether the row is a friend (it has children rows, possibly none), not a row beneath one.
    static bool isFriendRow(const QModelIndex &index);

private:
    // Internal id 0 marks a friend row; a child row carries its friend's row + 1.
    QVariantList childrenOf(int friendRow) const;
    QVariantMap friendAt(int row) const;
    // Brings the rows in step with the controller's list as inserts, removals and changes, so a
    // view keeps its selection, its expanded rows and an edit in progress.
    void follow();
    void followChildren(int row, const QVariantMap &old, const QVariantMap &now);

    QPointer<TWFriendsController> m_friends;
    // What the views were last told: the model answers from it, never from a list that has moved on.
    QVariantList m_rows;
};
