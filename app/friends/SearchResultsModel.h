/*
 * Declares the search results list model, whose entry() hands callers the whole record of a row so
 * the user can be added as a friend.
 */
#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QVariantMap>

class TWFriendsController;

// The latest search's users, by name; read-only.
class SearchResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit SearchResultsModel(TWFriendsController *friends, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariantMap entry(int row) const;

private:
    QPointer<TWFriendsController> m_friends;
};
