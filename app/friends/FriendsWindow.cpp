/*
 * Builds the friends window from an interface file the first time it is shown, then wires its
 * widgets to the controller. The wiring covers the sign-in fields, the buttons, the friends tree,
 * the characters table, a notice label and two switches kept in the user defaults. The account
 * form and the search sheet are further interface files. They are loaded on first use, only once
 * the window exists, as window-modal dialogs parented to it. Widgets are looked up by object name
 * and a missing one is skipped; a file that cannot be loaded makes the action beep through the
 * controller's alerts. Closing the window, seen through an event filter, saves the sign-in values.
 */
#include "app/friends/FriendsWindow.h"

#include "app/friends/CharactersModel.h"
#include "app/friends/FriendsCredentials.h"
#include "app/friends/FriendsTreeModel.h"
#include "app/friends/SearchResultsModel.h"
#include "app/friends/SelectionHasChild.h"
#include "app/friends/TWFriendsController.h"
#include "core/friends/FriendsLog.h"
#include "platform/AlertPresenter.h"
#include "platform/FormLoader.h"
#include "platform/FriendsKeychain.h"
#include "platform/ServiceAddress.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

// The resource lives in a static library; without this call the linker drops it. Q_INIT_RESOURCE
// cannot be used inside a namespace or a class.
static void initFriendsResource()
{
    Q_INIT_RESOURCE(friends);
}

// These paths point into the resource registered by initFriendsResource(), which must run before
// any of them is opened.
const QString FriendsWindow::kBuiltInUiPath = QStringLiteral(":/friends/Friends.ui");
const QString FriendsWindow::kAccountFormUiPath = QStringLiteral(":/friends/AccountForm.ui");
const QString FriendsWindow::kSearchSheetUiPath = QStringLiteral(":/friends/SearchSheet.ui");

namespace {

// Returns null in two cases: the file cannot be opened (no log line), or the loader fails (its
// message is logged).
QWidget *loadUi(const QString &path, QWidget *parent = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QString loadError;
    QWidget *form = FormLoader::load(file, parent, loadError);
    if (!form)
        qCWarning(lcFriends).noquote() << "cannot load the interface file" << path << "-" << loadError;
    return form;
}

// The controller's presenter is null while no alert target is set, and then a failed load stays
// silent.
void beepThrough(AlertPresenter *alerts)
{
    if (alerts)
        alerts->beep();
}

} // namespace

FriendsWindow::FriendsWindow(TWFriendsController *friends, UserDefaults &store, QObject *parent)
    : QObject(parent)
    , m_friends(friends)
    , m_store(store)
{
    // Registered at construction, so the interface files can be read by the first showWindow().
    initFriendsResource();
    connect(friends, &TWFriendsController::accountFormRequested, this, &FriendsWindow::showAccountForm);
}

FriendsWindow::~FriendsWindow()
{
    // The dialogs are deleted before the window. Each is the window's child, and a QPointer member
    // is already null if its dialog went down with the window.
    delete m_searchSheet;
    delete m_accountForm;
    delete m_window;
}

void FriendsWindow::showWindow()
{
    // A load is tried only while no window exists. A failed load leaves m_window null, so the next
    // call tries again.
    if (!m_window && !load()) {
        beepThrough(m_friends->alertPresenter());
        return;
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool FriendsWindow::load()
{
    QWidget *window = loadUi(m_uiPath);
    if (!window)
        return false;
    m_window = window;
    window->installEventFilter(this);
    window->setContextMenuPolicy(Qt::NoContextMenu);
    // Sizes the window to its contents and centres it on the primary screen's available area.
    // Without a primary screen it keeps the position from the file.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        window->adjustSize();
        window->move(screen->availableGeometry().center() - window->rect().center());
    }

    auto *user = window->findChild<QLineEdit *>(QStringLiteral("sUsername"));
    auto *pass = window->findChild<QLineEdit *>(QStringLiteral("sPassword"));
    // The first showing fills the sign-in fields from the store and the keychain.
    FriendsCredentials *credentials = m_friends->credentials();
    if (user)
        user->setText(credentials->username());
    if (pass)
        pass->setText(credentials->getKeychainPassword());
    if (pass && pass->text().isEmpty()) {
        // The keychain may answer after the window is shown.
        connect(credentials->keychain(), &FriendsKeychain::loaded, pass, [credentials, user, pass](const QString &) {
            // The late answer fills the password only if none has been typed and the username
            // field still shows the stored account, so a password never lands under another name.
            if (pass->text().isEmpty() && user && user->text() == credentials->username())
                pass->setText(credentials->getKeychainPassword());
        });
    }
    // The credentials keep these fields to read from and save to; either may be null when the file
    // lacks it.
    credentials->setSignInFields(user, pass);

    if (auto *button = window->findChild<QPushButton *>(QStringLiteral("connectButton"))) {
        m_friends->setConnectButton(button);
        // The click calls the controller's connect, which toggles between signing in and signing
        // out.
        connect(button, &QPushButton::clicked, m_friends, [this] { m_friends->connect(nullptr); });
    }
    if (auto *button = window->findChild<QPushButton *>(QStringLiteral("createNewAccount"))) {
        m_friends->setCreateNewAccountButton(button);
        connect(button, &QPushButton::clicked, this, &FriendsWindow::showAccountForm);
    }
    if (auto *button = window->findChild<QPushButton *>(QStringLiteral("helpButton"))) {
        connect(button, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(ServiceAddress::url(QStringLiteral("/tarnwick/friends/"))); });
    }

    m_tree = window->findChild<QTreeView *>(QStringLiteral("friendsTree"));
    // The model is parented to the window, so it lives as long as the window's widgets.
    m_treeModel = new FriendsTreeModel(m_friends, window);
    if (m_tree)
        m_tree->setModel(m_treeModel);
    if (auto *button = window->findChild<QPushButton *>(QStringLiteral("removeFriend"))) {
        connect(button, &QPushButton::clicked, this, &FriendsWindow::removeSelectedFriend);
        // The button starts disabled. Afterwards it is enabled only while the first selected row
        // is a friend row.
        button->setEnabled(false);
        if (m_tree) {
            const auto follow = [this, button] {
                button->setEnabled(SelectionHasChild::transformedValue(m_tree->selectionModel()->selectedRows()));
            };
            connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, button, follow);
            // A removed row can take the selection with it without a selection change being told.
            connect(m_treeModel, &QAbstractItemModel::rowsRemoved, button, follow);
            connect(m_treeModel, &QAbstractItemModel::modelReset, button, follow);
        }
    }
    if (auto *button = window->findChild<QPushButton *>(QStringLiteral("addFriend")))
        connect(button, &QPushButton::clicked, this, &FriendsWindow::showSearchSheet);

    // Rows are added at the end of the table and removed at the table's current index, not at its
    // selection.
    m_charactersModel = new CharactersModel(m_friends, window);
    auto *table = window->findChild<QTableView *>(QStringLiteral("cTableView"));
    if (table)
        table->setModel(m_charactersModel);
    if (auto *button = window->findChild<QPushButton *>(QStringLiteral("addCharacter"))) {
        connect(button, &QPushButton::clicked, this,
            [this] { m_charactersModel->insertRows(m_charactersModel->rowCount(), 1); });
    }
    if (auto *button = window->findChild<QPushButton *>(QStringLiteral("removeCharacter"))) {
        connect(button, &QPushButton::clicked, this, [this, table] {
            if (table && table->currentIndex().isValid())
                m_charactersModel->removeRows(table->currentIndex().row(), 1);
        });
    }

    // Problems the player should read (the keychain did not answer, an address that cannot carry
    // the password) are shown here, under the buttons.
    m_notice = new QLabel(window);
    m_notice->setObjectName(QStringLiteral("friendsNotice"));
    m_notice->setWordWrap(true);
    m_notice->hide();
    // The notice goes in at position 2 of the main layout, below its first two items, or at the
    // end when the layout holds fewer.
    if (auto *layout = window->findChild<QVBoxLayout *>(QStringLiteral("mainLayout")))
        layout->insertWidget(std::min(2, layout->count()), m_notice);
    connect(m_friends, &TWFriendsController::notice, m_notice, [this](const QString &text) {
        m_notice->setText(text);
        // An empty text hides the label; this is how the controller clears a notice.
        m_notice->setVisible(!text.isEmpty());
    });

    if (auto *box = window->findChild<QCheckBox *>(QStringLiteral("showOfflineUsers"))) {
        // Both switches start from their stored values, and each toggle is written back to the
        // store at once.
        box->setChecked(m_store.boolean(TWFriendsController::kShowOfflineUsersKey));
        connect(box, &QCheckBox::toggled, this, [this](bool on) {
            m_store.setObject(TWFriendsController::kShowOfflineUsersKey, on);
            // Besides storing the choice, the offline switch makes the controller add or remove
            // the signed-out friends' menu items right away.
            m_friends->updateForHidingOnline(on);
        });
    }
    if (auto *box = window->findChild<QCheckBox *>(QStringLiteral("signOnAtLaunch"))) {
        box->setChecked(m_store.boolean(TWFriendsController::kSignOnAtLaunchKey));
        connect(box, &QCheckBox::toggled, this,
            [this](bool on) { m_store.setObject(TWFriendsController::kSignOnAtLaunchKey, on); });
    }
    return true;
}

bool FriendsWindow::loadAccountForm()
{
    // The form is parented to the friends window. A file whose top widget is not a dialog is
    // deleted and counts as a failed load.
    QWidget *loaded = loadUi(kAccountFormUiPath, m_window);
    auto *form = qobject_cast<QDialog *>(loaded);
    if (!form) {
        delete loaded;
        return false;
    }
    m_accountForm = form;
    // Window-modal over the friends window, as a sheet.
    form->setWindowModality(Qt::WindowModal);
    TWFriendsController::AccountForm fields { form->findChild<QLineEdit *>(QStringLiteral("username")),
        form->findChild<QLineEdit *>(QStringLiteral("password")),
        form->findChild<QLineEdit *>(QStringLiteral("email")) };
    // The controller reads the new account's values from these fields when Create is clicked; any
    // of them may be null.
    m_friends->setAccountForm(fields);
    auto *progress = form->findChild<QProgressBar *>(QStringLiteral("createProgress"));
    if (progress) {
        // The progress bar is visible only between the start and the end of a creation request.
        connect(m_friends, &TWFriendsController::createStarted, progress, &QWidget::show);
        connect(m_friends, &TWFriendsController::createFinished, progress, &QWidget::hide);
    }
    if (auto *button = form->findChild<QPushButton *>(QStringLiteral("create")))
        connect(button, &QPushButton::clicked, m_friends, [this] { m_friends->createNewAccount(nullptr); });
    // After a successful creation the controller closes the form itself through accountFormDone.
    connect(m_friends, &TWFriendsController::accountFormDone, form, &QDialog::accept);
    return true;
}

void FriendsWindow::showAccountForm()
{
    // The form belongs to the window; before it is loaded there is nothing to show.
    if (!m_window)
        return;
    // The form is loaded once; later calls reuse the same dialog, so its fields keep what was
    // typed.
    if (!m_accountForm && !loadAccountForm()) {
        beepThrough(m_friends->alertPresenter());
        return;
    }
    m_accountForm->show();
    m_accountForm->raise();
}

bool FriendsWindow::loadSearchSheet()
{
    QWidget *loaded = loadUi(kSearchSheetUiPath, m_window);
    auto *sheet = qobject_cast<QDialog *>(loaded);
    if (!sheet) {
        delete loaded;
        return false;
    }
    m_searchSheet = sheet;
    sheet->setWindowModality(Qt::WindowModal);
    // The controller reads the search text from this field at each search.
    m_friends->setSearchField(sheet->findChild<QLineEdit *>(QStringLiteral("searchString")));
    m_searchModel = new SearchResultsModel(m_friends, sheet);
    m_searchTable = sheet->findChild<QListView *>(QStringLiteral("table"));
    if (m_searchTable) {
        m_searchTable->setModel(m_searchModel);
        // Rows cannot be edited, and several can be selected and added together.
        m_searchTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_searchTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    if (auto *progress = sheet->findChild<QProgressBar *>(QStringLiteral("searchProgress"))) {
        connect(m_friends, &TWFriendsController::searchStarted, progress, &QWidget::show);
        connect(m_friends, &TWFriendsController::searchFinished, progress, &QWidget::hide);
    }
    if (auto *button = sheet->findChild<QPushButton *>(QStringLiteral("searchButton")))
        connect(button, &QPushButton::clicked, m_friends, [this] { m_friends->searchForFriend(nullptr); });
    if (auto *button = sheet->findChild<QPushButton *>(QStringLiteral("addButton")))
        connect(button, &QPushButton::clicked, this, &FriendsWindow::addSelectedSearchResult);
    if (auto *button = sheet->findChild<QPushButton *>(QStringLiteral("doneButton")))
        connect(button, &QPushButton::clicked, sheet, &QDialog::accept);
    // However the sheet ends (Done, Escape, closing it), the friends list is uploaded once more;
    // the controller sends nothing while signed out or before this sign-in's list is here.
    connect(sheet, &QDialog::finished, m_friends, [this] { m_friends->sendFriends(); });
    // The sheet gets a notice label only when its top layout is a vertical box. That label shows
    // the same texts as the window's label.
    if (auto *layout = qobject_cast<QVBoxLayout *>(sheet->layout())) {
        auto *notice = new QLabel(sheet);
        notice->setObjectName(QStringLiteral("searchNotice"));
        notice->setWordWrap(true);
        notice->hide();
        layout->addWidget(notice);
        connect(m_friends, &TWFriendsController::notice, notice, [notice](const QString &text) {
            notice->setText(text);
            notice->setVisible(!text.isEmpty());
        });
    }
    return true;
}

void FriendsWindow::showSearchSheet()
{
    if (!m_window)
        return;
    if (!m_searchSheet && !loadSearchSheet()) {
        beepThrough(m_friends->alertPresenter());
        return;
    }
    m_searchSheet->show();
    m_searchSheet->raise();
}

void FriendsWindow::addSelectedSearchResult()
{
    // Each selected user is appended to the end of the controller's list, and each insert starts
    // its own upload attempt.
    if (!m_searchTable)
        return;
    // In the order the rows were selected; a user who is a friend already is skipped by the controller.
    for (const QModelIndex &selected : m_searchTable->selectionModel()->selectedRows())
        m_friends->insertObjectInFriends(m_searchModel->entry(selected.row()), m_friends->friends().size());
}

void FriendsWindow::removeSelectedFriend()
{
    if (!m_tree)
        return;
    // Uses the current index, not the selection that drives the button's enabled state.
    const QModelIndex selected = m_tree->currentIndex();
    // Only a friend row, not a row beneath a friend, can be removed.
    if (FriendsTreeModel::isFriendRow(selected))
        m_treeModel->removeRows(selected.row(), 1);
}

void FriendsWindow::removeFriend()
{
    if (!m_tree || !m_tree->currentIndex().isValid())
        return;
    // Walks up to the top-level row, so a current child row removes its friend. The row number is
    // used directly as the index into the controller's list.
    QModelIndex topLevel = m_tree->currentIndex();
    while (topLevel.parent().isValid())
        topLevel = topLevel.parent();
    m_friends->removeFriend(topLevel.row());
}

void FriendsWindow::windowClosed()
{
    m_friends->credentials()->saveInformation();
}

bool FriendsWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Only the window's close events are acted on. The event is passed on unfiltered, so the
    // window still closes.
    if (watched == m_window && event->type() == QEvent::Close)
        windowClosed();
    return QObject::eventFilter(watched, event);
}
