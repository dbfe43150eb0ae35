#include "app/PreferencesWindow.h"

#include "app/ExecutableFileFilter.h"
#include "app/PlainToolTip.h"
#include "app/PreferencesTabView.h"
#include "app/StartAtLoginSwitch.h"
#include "core/Preferences.h"
#include "platform/AlertPresenter.h"
#include "platform/FormLoader.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVariantAnimation>
#include <mutex>

Q_LOGGING_CATEGORY(lcPreferencesWindow, "tarnwick.preferences.window")

// The resource lives in a static library; without this call the linker drops it. Q_INIT_RESOURCE
// cannot be used inside a namespace or a class.
static void initPreferencesResource()
{
    Q_INIT_RESOURCE(preferences);
}

namespace {

const QString kRegion = QStringLiteral("Region");
const QString kUpdate = QStringLiteral("Update");
const QString kRules = QStringLiteral("Rules");
// The tab labels as the interface file's loader shows them: translated in the file's own context.
QString generalLabel()
{
    return QCoreApplication::translate("Preferences", "General");
}

QString rulesLabel()
{
    return QCoreApplication::translate("Preferences", "Server Rules");
}
const QString kBuiltInUiPath = QStringLiteral(":/preferences/Preferences.ui");

// The original layout measures from the bottom of a window frame that includes a 22 px title bar;
// here the window manager draws the title bar outside the window, so the tab view sits 6 px below
// the window's top edge, as it sat below the title bar there, and 10 px above its bottom edge.
constexpr QPoint kTabViewOrigin { 13, 6 };
constexpr QSize kGeneralTabViewSize { 519, 349 };
constexpr QSize kRulesTabViewSize { 519, 406 };
constexpr QRect kRulesViewFrame { 20, 0, 459, 370 };
constexpr int kResizeMs = 200;
constexpr int kReasonPositions = 9;

QString &uiPathOverride()
{
    static QString path;
    return path;
}

// Makes every tab view a PreferencesTabView, which announces a tab before showing it.
QWidget *preferencesWidget(const QString &className, QWidget *parent, const QString &name)
{
    if (className != QLatin1String("QTabWidget"))
        return nullptr;
    auto *tabView = new PreferencesTabView(parent);
    tabView->setObjectName(name);
    return tabView;
}

void beepThrough(AlertPresenter *alerts)
{
    if (alerts)
        alerts->beep();
    else
        QApplication::beep();
}

} // namespace

PreferencesWindow::PreferencesWindow(Preferences &preferences, PreferencesServices services, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_services(services)
{
    m_preferences.setPanel(this);
}

PreferencesWindow::~PreferencesWindow()
{
    if (m_preferences.panel() == this)
        m_preferences.setPanel(nullptr);
    if (m_window)
        m_window->removeEventFilter(this);
}

QString PreferencesWindow::uiFilePath()
{
    return uiPathOverride().isEmpty() ? kBuiltInUiPath : uiPathOverride();
}

void PreferencesWindow::setUiFilePath(const QString &path)
{
    uiPathOverride() = path;
}

// ---- opening and loading ----

void PreferencesWindow::showPanel(QObject *)
{
    if (!isLoaded()) {
        if (!loadWindow()) {
            beepThrough(m_services.alerts);
            return;
        }
        updateUI();
        // Centre on the screen the user works on.
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = m_window->geometry();
            frame.moveCenter(screen->availableGeometry().center());
            applyGeometry(frame);
        }
    }
    if (m_startAtLogin && m_tView->currentIndex() == 0)
        m_startAtLogin->refresh();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void PreferencesWindow::showRealmDataBox()
{
    showPanel(nullptr);
    if (!isLoaded())
        return;
    if (m_tView->currentIndex() != 0)
        m_tView->setCurrentIndex(0);
    if (m_realmBox)
        m_realmBox->focusChoice();
}

bool PreferencesWindow::loadWindow()
{
    static std::once_flag resourceOnce;
    std::call_once(resourceOnce, initPreferencesResource);

    const QString path = uiFilePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPreferencesWindow).noquote()
            << "cannot open the preferences interface file" << path << "-" << file.errorString();
        return false;
    }
    QString loadError;
    std::unique_ptr<QWidget> window(FormLoader::load(file, nullptr, loadError, preferencesWidget));
    if (!window) {
        qCWarning(lcPreferencesWindow).noquote()
            << "cannot load the preferences interface file" << path << "-" << loadError;
        return false;
    }

    auto *regionMenu = window->findChild<QComboBox *>(QStringLiteral("regionMenu"));
    auto *updates = window->findChild<QCheckBox *>(QStringLiteral("updates"));
    auto *tView = window->findChild<PreferencesTabView *>(QStringLiteral("tView"));
    auto *rulesView = window->findChild<QWidget *>(QStringLiteral("rulesView"));
    auto *aRulesView = window->findChild<QWidget *>(QStringLiteral("aRulesView"));
    auto *serverList = window->findChild<QComboBox *>(QStringLiteral("serverList"));
    auto *change = window->findChild<QComboBox *>(QStringLiteral("change"));
    auto *action = window->findChild<QComboBox *>(QStringLiteral("action"));
    auto *scriptOutput = window->findChild<QLineEdit *>(QStringLiteral("aScriptOutput"));
    auto *rulesTable = window->findChild<QTableWidget *>(QStringLiteral("rulesTableView"));
    // An interface file without these outlets is as unusable as a missing one.
    if (!regionMenu || !updates || !tView || tView->count() < 2 || !rulesView || !aRulesView || !serverList || !change
        || !action || action->count() != 5 || !scriptOutput || !rulesTable || rulesTable->columnCount() != 3) {
        qCWarning(lcPreferencesWindow).noquote() << "the preferences interface file" << path << "lacks its controls";
        return false;
    }

    m_window = std::move(window);
    m_window->setWindowFlag(Qt::Window);
    m_window->setContextMenuPolicy(Qt::NoContextMenu);
    m_window->installEventFilter(this);
    m_regionMenu = regionMenu;
    m_tView = tView;
    m_rulesView = rulesView;
    m_aRulesView = aRulesView;
    m_serverList = serverList;
    m_change = change;
    m_action = action;
    m_aScriptOutput = scriptOutput;
    m_rulesTableView = rulesTable;
    m_removeButton = m_window->findChild<QPushButton *>(QStringLiteral("removeButton"));
    // The rule editor waits outside the tab until "Server Rules" is first chosen.
    m_aRulesView->hide();
    m_rulesTableView->horizontalHeader()->setStretchLastSection(true);
    m_rulesTableView->verticalHeader()->hide();
    fillReasonMenu();
    m_tView->setCurrentIndex(0);
    m_tView->setGeometry(QRect(kTabViewOrigin, kGeneralTabViewSize));
    applyGeometry(QRect(m_window->pos(), kGeneralSize));
    m_aScriptOutput->setText(m_path);

    // The check box is the sign that the window is loaded, so it is set last.
    m_updates = updates;
    connectControls();
    connectDesktopControls();
    RealmSourceBox::Services realmServices = m_realmServices;
    realmServices.region = [this] { return std::max(m_regionMenu->currentIndex(), 0); };
    m_realmBox = RealmSourceBox::attach(m_window.get(), realmServices, UserDefaults::standard(), this);
    return true;
}

void PreferencesWindow::fillReasonMenu()
{
    m_change->clear();
    for (int code = 0; code < kReasonPositions; ++code) {
        const QString text = TWRules::stringForReason(code);
        // Positions without a text are the dividers; the index stays the reason code.
        if (text.isNull())
            m_change->insertSeparator(code);
        else
            m_change->addItem(text);
    }
    m_change->setCurrentIndex(0);
}

void PreferencesWindow::connectControls()
{
    auto button = [this](const char *name, void (PreferencesWindow::*handler)(QObject *)) {
        if (auto *pushButton = m_window->findChild<QPushButton *>(QLatin1String(name)))
            connect(
                pushButton, &QPushButton::clicked, this, [this, pushButton, handler] { (this->*handler)(pushButton); });
    };
    button("okButton", &PreferencesWindow::ok);
    button("revertButton", &PreferencesWindow::revert);
    button("revertToDefaultButton", &PreferencesWindow::revertToDefault);
    button("addButton", &PreferencesWindow::addRule);
    button("removeButton", &PreferencesWindow::removeRule);
    button("selectScriptButton", &PreferencesWindow::selectScript);
    button("testGrowlButton", &PreferencesWindow::testGrowl);
    button("checkUpdatesButton", &PreferencesWindow::checkUpdates);

    // A region or update choice takes effect at once: the menu follows the new region right away.
    connect(m_regionMenu, &QComboBox::activated, this, [this] { miscChanged(m_regionMenu); });
    connect(m_updates, &QCheckBox::clicked, this, [this] { miscChanged(m_updates); });
    connect(static_cast<PreferencesTabView *>(m_tView), &PreferencesTabView::willSelect, this,
        [this](int index) { tabViewWillSelect(m_tView->tabText(index)); });
    if (m_removeButton) {
        m_removeButton->setEnabled(false);
        connect(m_rulesTableView, &QTableWidget::itemSelectionChanged, this,
            [this] { m_removeButton->setEnabled(!m_rulesTableView->selectedItems().isEmpty()); });
    }
}

void PreferencesWindow::connectDesktopControls()
{
    // Older interface files have no start-at-login box; the window works without it.
    m_startAtLoginBox = m_window->findChild<QCheckBox *>(QStringLiteral("startAtLogin"));
    if (m_startAtLoginBox) {
        m_startAtLogin = new StartAtLoginSwitch(m_startAtLoginBox, m_services.alerts, this);
        connect(m_tView, &QTabWidget::currentChanged, m_startAtLogin, [this](int index) {
            if (index == 0)
                m_startAtLogin->refresh();
        });
    }
    // Escape and Ctrl+W close the window the way its close button does, which commits.
    for (const QKeySequence &keys : { QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W) }) {
        auto *shortcut = new QShortcut(keys, m_window.get());
        connect(shortcut, &QShortcut::activated, m_window.get(), &QWidget::close);
    }
}

// ---- the displayed table and the controls ----

void PreferencesWindow::updateUI()
{
    if (!isLoaded())
        return;
    const QVariantMap displayed = m_preferences.displayedValues();
    m_regionMenu->setCurrentIndex(displayed.value(kRegion).toInt());
    m_filledRegion = m_regionMenu->currentIndex();
    // Only exactly 1 switches the check on at launch, so only 1 shows as ticked.
    bool isInt = false;
    m_filledUpdate = displayed.value(kUpdate).toInt(&isInt) == 1 && isInt;
    m_updates->setChecked(m_filledUpdate);
    setRules(displayed.value(kRules).value<QList<TWRules>>());
    if (m_realmBox)
        m_realmBox->fill();
}

void PreferencesWindow::takeControlValues()
{
    if (!isLoaded())
        return;
    if (m_regionMenu->currentIndex() != m_filledRegion && m_regionMenu->currentIndex() >= 0)
        m_preferences.setDisplayedValue(kRegion, m_regionMenu->currentIndex());
    if (m_updates->isChecked() != m_filledUpdate)
        m_preferences.setDisplayedValue(kUpdate, m_updates->isChecked() ? 1 : 0);
    m_preferences.setDisplayedValue(kRules, QVariant::fromValue(m_rules));
    if (m_realmBox)
        m_realmBox->commit();
    // What the table now holds is what the controls show.
    m_filledRegion = m_regionMenu->currentIndex();
    m_filledUpdate = m_updates->isChecked();
}

void PreferencesWindow::miscChanged(QObject *sender)
{
    m_preferences.miscChanged(sender);
}

void PreferencesWindow::ok(QObject *sender)
{
    // The controls hold the user's edits; committing without them would drop what was just added.
    miscChanged(sender);
}

void PreferencesWindow::revert(QObject *)
{
    m_preferences.discardDisplayedValues();
}

void PreferencesWindow::revertToDefault(QObject *sender)
{
    m_preferences.revertToDefault(sender);
}

void PreferencesWindow::setRules(const QList<TWRules> &rules)
{
    m_rules = rules;
    refreshRulesTable();
}

void PreferencesWindow::refreshRulesTable()
{
    if (!m_rulesTableView)
        return;
    m_rulesTableView->clearContents();
    m_rulesTableView->setRowCount(int(m_rules.size()));
    for (int row = 0; row < m_rules.size(); ++row) {
        const TWRules &rule = m_rules.at(row);
        const QString texts[] = { rule.serverName(), rule.stringForReason(), rule.stringForAction() };
        for (int column = 0; column < 3; ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            item->setToolTip(plainToolTip(texts[column]));
            m_rulesTableView->setItem(row, column, item);
        }
    }
}

// ---- the rule editor ----

void PreferencesWindow::addRule(QObject *)
{
    if (!isLoaded())
        return;
    const QString serverName = m_serverList->currentIndex() >= 0 ? m_serverList->currentText() : QString();
    const int reason = m_change->currentIndex();
    const int actionCode = m_action->currentIndex();
    TWRules rule;
    if (actionCode == TWRules::RunScript) {
        if (m_path.isEmpty()) {
            const AlertRequest request { tr("Adding Alert Requirement Not Met"),
                tr("If you want a script to run when %1 meets your criteria you must first select a "
                   "script to run.")
                    .arg(serverName),
                { tr("OK") } };
            if (m_services.alerts)
                m_services.alerts->runModal(request);
            else
                qCWarning(lcPreferencesWindow).noquote() << "no alert presenter; not shown:" << request.title;
            return;
        }
        rule = TWRules(serverName, reason, TWRules::RunScript, m_path);
    } else {
        rule = TWRules(serverName, reason, actionCode);
    }
    m_rules.append(rule);
    refreshRulesTable();
    m_rulesTableView->scrollToBottom();
}

void PreferencesWindow::removeRule(QObject *)
{
    if (!isLoaded())
        return;
    const QList<QTableWidgetItem *> selected = m_rulesTableView->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = selected.first()->row();
    if (row < 0 || row >= m_rules.size())
        return;
    m_rules.removeAt(row);
    refreshRulesTable();
}

void PreferencesWindow::selectScript(QObject *)
{
    if (!isLoaded())
        return;
    auto *dialog = new QFileDialog(m_window.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Only our own dialog can limit the choice to executable files; it lists every folder and file
    // and greys out the files that cannot run.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    dialog->setProxyModel(new ExecutableFileFilter(dialog));
    dialog->setDirectory(QDir::homePath());
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        openPanelDidEnd(result == QDialog::Accepted ? 1 : 0, dialog->selectedFiles().value(0));
    });
    dialog->open();
}

void PreferencesWindow::openPanelDidEnd(int returnCode, const QString &chosenFile)
{
    if (returnCode != 1 || chosenFile.isEmpty())
        return;
    const QFileInfo info(chosenFile);
    // A script rule runs the file; one that cannot be run would fail silently at the first alert.
    if (!info.isFile() || !info.isExecutable()) {
        qCWarning(lcPreferencesWindow).noquote() << "not an executable file, script not changed:" << chosenFile;
        beepThrough(m_services.alerts);
        return;
    }
    m_path = QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded);
    if (m_aScriptOutput)
        m_aScriptOutput->setText(m_path);
}

void PreferencesWindow::testGrowl(QObject *)
{
    if (m_services.notifier)
        m_services.notifier->growlWithDescription(tr("This is a test notification."));
}

void PreferencesWindow::checkUpdates(QObject *sender)
{
    if (m_services.updates)
        m_services.updates->checkUpdates(sender);
}

void PreferencesWindow::copyServerList()
{
    m_serverNames = m_services.servers ? m_services.servers->serverNames() : QStringList();
    const QString previous = m_serverList->currentText();
    m_serverList->clear();
    m_serverList->addItems(m_serverNames);
    const int kept = m_serverList->findText(previous, Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_serverList->setCurrentIndex(kept >= 0 ? kept : (m_serverNames.isEmpty() ? -1 : 0));
}

// ---- tabs, sizes and closing ----

void PreferencesWindow::tabViewWillSelect(const QString &label)
{
    if (!isLoaded())
        return;
    if (label == generalLabel()) {
        m_tView->setGeometry(QRect(kTabViewOrigin, kGeneralTabViewSize));
        resizeWindow(kGeneralSize, !m_closing);
    } else if (label == rulesLabel()) {
        copyServerList();
        m_tView->setGeometry(QRect(kTabViewOrigin, kRulesTabViewSize));
        resizeWindow(kRulesSize, !m_closing);
        m_rulesView->setGeometry(kRulesViewFrame);
        if (m_aRulesView->parentWidget() != m_rulesView)
            m_aRulesView->setParent(m_rulesView);
        m_aRulesView->move(0, 0);
        m_aRulesView->show();
    }
}

void PreferencesWindow::resizeWindow(QSize size, bool animate)
{
    // The top edge stays: Qt's y grows downwards, so only the height changes.
    const QRect from = m_window->geometry();
    const QRect to(from.topLeft(), size);
    if (m_resize) {
        m_resize->stop();
        m_resize->deleteLater();
        m_resize = nullptr;
    }
    if (!animate || !m_window->isVisible() || from == to) {
        applyGeometry(to);
        return;
    }
    m_resize = new QVariantAnimation(this);
    m_resize->setDuration(kResizeMs);
    m_resize->setStartValue(from);
    m_resize->setEndValue(to);
    connect(m_resize, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { applyGeometry(value.toRect()); });
    QVariantAnimation *animation = m_resize;
    connect(m_resize, &QVariantAnimation::finished, this, [this, animation, to] {
        applyGeometry(to);
        if (m_resize == animation)
            m_resize = nullptr;
        animation->deleteLater();
    });
    m_resize->start();
}

void PreferencesWindow::applyGeometry(const QRect &geometry)
{
    // A fixed size keeps the user from dragging the window to sizes the tabs were not laid out for.
    m_window->setFixedSize(geometry.size());
    m_window->setGeometry(geometry);
}

bool PreferencesWindow::resizing() const
{
    return m_resize != nullptr;
}

void PreferencesWindow::windowWillClose()
{
    if (!isLoaded())
        return;
    // Ends an edit in progress before the values are read.
    m_window->setFocus();
    m_closing = true;
    if (m_tView->currentIndex() != 0)
        m_tView->setCurrentIndex(0);
    else
        tabViewWillSelect(m_tView->tabText(0));
    m_closing = false;
    miscChanged(nullptr);
}

bool PreferencesWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (m_window && watched == m_window.get() && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}
