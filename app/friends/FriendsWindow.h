#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTreeView>

class CharactersModel;
class QLabel;
class QListView;
class SearchResultsModel;
class FriendsTreeModel;
class QWidget;
class TWFriendsController;
class UserDefaults;

// The friends window, loaded from its interface file on its first showing: sign-in fields,
// Connect/Disconnect, the account form, the friends tree and the characters table, and the two
// switches. A missing interface file beeps and shows nothing.
class FriendsWindow : public QObject {
    Q_OBJECT
public:
    static const QString kBuiltInUiPath;
    static const QString kAccountFormUiPath;
    static const QString kSearchSheetUiPath;

    FriendsWindow(TWFriendsController *friends, UserDefaults &store, QObject *parent = nullptr);
    ~FriendsWindow() override;

    // Loads the window the first time, then brings it to the front.
    void showWindow();
    // Tests load another file, or none.
    void setUiPath(const QString &path) { m_uiPath = path; }
    QWidget *window() const { return m_window; }
    QDialog *accountForm() const { return m_accountForm; }
    QDialog *searchSheet() const { return m_searchSheet; }
    // Opens the window-modal search sheet; found users are added from it.
    void showSearchSheet();
    // Removes the friend of the selected row (or of the row's parent) from the list and the menu,
    // without telling the service.
    void removeFriend();
    // The sign-in values go to the store and the keychain when the window closes.
    void windowClosed();

private:
    bool load();
    bool loadAccountForm();
    void showAccountForm();
    void removeSelectedFriend();
    bool loadSearchSheet();
    void addSelectedSearchResult();
    bool eventFilter(QObject *watched, QEvent *event) override;

    TWFriendsController *m_friends;
    UserDefaults &m_store;
    QString m_uiPath = kBuiltInUiPath;
    QPointer<QWidget> m_window;
    QPointer<QDialog> m_accountForm;
    QPointer<QDialog> m_searchSheet;
    QPointer<QTreeView> m_tree;
    FriendsTreeModel *m_treeModel = nullptr;
    CharactersModel *m_charactersModel = nullptr;
    SearchResultsModel *m_searchModel = nullptr;
    QListView *m_searchTable = nullptr;
    QPointer<QLabel> m_notice;
};
