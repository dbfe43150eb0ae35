// The preferences window driven the way the user drives it, against a real Preferences object, a
// controller with a server list, and (for the region change) a feed server on 127.0.0.1.

#include "app/PreferencesWindow.h"
#include "app/TWController.h"
#include "core/Preferences.h"
#include "core/TWRules.h"
#include "platform/UserDefaults.h"
#include "tests/fakes/FakeAlertPresenter.h"
#include "tests/fakes/FakeNotificationServer.h"
#include "tests/fakes/ToolTipText.h"

#include "platform/AutostartEntry.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QAbstractProxyModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

// Readable failure messages for texts.
[[maybe_unused]] static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Key names shared by the store, the displayed table and Preferences::objectForKey.
const QString kRegion = QStringLiteral("Region");
const QString kUpdate = QStringLiteral("Update");
const QString kRules = QStringLiteral("Rules");

// Reads the Rules entry of a values table as a list. value<>() gives an empty list when the entry
// is missing or holds another type.
QList<TWRules> rulesOf(const QVariantMap &table)
{
    return table.value(kRules).value<QList<TWRules>>();
}

// Collects every item's text, including separators, which show up as empty strings.
QStringList itemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

QStringList rowTexts(const QTableWidget *table, int row)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column)
        texts.append(table->item(row, column) ? table->item(row, column)->text() : QStringLiteral("<none>"));
    return texts;
}

// Notes what the window looked like whenever a watched page was about to appear.
class ShowWatcher : public QObject {
public:
    // Stores the callback to run for each watched object's Show event.
    explicit ShowWatcher(std::function<void(QObject *)> onShow)
        : m_onShow(std::move(onShow))
    {
    }

protected:
    // Runs the callback on QEvent::Show, which arrives before the page is painted, and returns
    // false so the page still shows normally.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            m_onShow(watched);
        return false;
    }

private:
    std::function<void(QObject *)> m_onShow;
};

// Each test gets its own temporary directory, with a store file in it and the objects built from
// that store by start().
class PreferencesWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Resets the interface file path, which some tests point at unusable files. An empty path
        // loads the usual interface, as the first test shows.
        PreferencesWindow::setUiFilePath(QString());
        m_store = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("tarnwick.plist")));
        start();
    }

    // The window goes first because it was given pointers into the controller. The shared instance
    // is cleared before the Preferences object it points at is destroyed.
    void TearDown() override
    {
        m_window.reset();
        m_controller.reset();
        Preferences::setSharedInstance(nullptr);
        m_preferences.reset();
        PreferencesWindow::setUiFilePath(QString());
        // Deletes objects scheduled with deleteLater, such as closed file choosers, before the
        // next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A fresh run on the same store: preferences loaded from it, a controller that knows three servers.
    void start()
    {
        // Tears down in the same order as TearDown, so the old window and controller never outlive
        // the Preferences they were built on.
        m_window.reset();
        m_controller.reset();
        Preferences::setSharedInstance(nullptr);
        // Loaded from the store, so values a test writes into m_store before calling start() are
        // what the window shows.
        m_preferences = std::make_unique<Preferences>(*m_store);
        Preferences::setSharedInstance(m_preferences.get());
        m_controller = std::make_unique<TWController>();
        m_controller->setAlertPresenter(&m_alerts);
        // The server order Aegwynn, Stormrage, Argent Dawn is the order the server pop-up lists
        // them in.
        m_controller->refresh().setServers({ FWWoWServer(QStringLiteral("Aegwynn"), Load::Medium, 1),
            FWWoWServer(QStringLiteral("Stormrage"), Load::Low, 0),
            FWWoWServer(QStringLiteral("Argent Dawn"), Load::High, 3) });
        TWController *controller = m_controller.get();
        // The window is given the controller, its rule alerts and update checks, and the fake
        // presenter that records beeps and alerts.
        m_window = std::make_unique<PreferencesWindow>(*m_preferences,
            PreferencesServices { controller, &controller->ruleAlerts(), &controller->updateChecks(), &m_alerts });
    }

    void open()
    {
        // The first showPanel loads the interface file. The ASSERT stops a test whose load failed.
        m_window->showPanel(nullptr);
        ASSERT_TRUE(m_window->isLoaded());
    }

    // Tab changes resize the window over time. This waits up to 5 s for resizing() to end.
    void waitForSize() { QTRY_VERIFY_WITH_TIMEOUT(!m_window->resizing(), 5000); }

    void chooseTab(int index)
    {
        m_window->tView()->setCurrentIndex(index);
        waitForSize();
    }

    // The server is picked by its text. When it is absent, findText gives -1 and nothing is
    // selected. Reason and action are passed straight to the pop-ups as positions.
    void chooseRule(const QString &server, int reason, int action)
    {
        m_window->serverList()->setCurrentIndex(m_window->serverList()->findText(server));
        m_window->change()->setCurrentIndex(reason);
        m_window->action()->setCurrentIndex(action);
    }

    // An executable file to choose as the script.
    QString makeScript(const QString &name)
    {
        // Writes a shell script that exits with 0 and adds the owner's execute bit, so the script
        // chooser accepts the file.
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    QTemporaryDir m_dir;
    FakeAlertPresenter m_alerts;
    std::unique_ptr<UserDefaults> m_store;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<TWController> m_controller;
    std::unique_ptr<PreferencesWindow> m_window;
};

} // namespace

TEST_F(PreferencesWindowTest, UnusableInterfaceFileOnlyBeeps)
{
    // Three unusable interface files: one that does not exist, one that is not well-formed XML,
    // and one that is valid but has no controls.
    QFile notXml(m_dir.filePath(QStringLiteral("broken.ui")));
    ASSERT_TRUE(notXml.open(QIODevice::WriteOnly));
    notXml.write("<ui><widget class=");
    notXml.close();
    QFile noControls(m_dir.filePath(QStringLiteral("empty.ui")));
    ASSERT_TRUE(noControls.open(QIODevice::WriteOnly));
    noControls.write("<?xml version=\"1.0\"?><ui version=\"4.0\"><widget class=\"QWidget\" name=\"window\"/></ui>");
    noControls.close();

    const QString cases[] = { m_dir.filePath(QStringLiteral("missing.ui")), notXml.fileName(), noControls.fileName() };
    int beeps = 0;
    for (const QString &path : cases) {
        PreferencesWindow::setUiFilePath(path);
        // updateUI is treated as the commit signal throughout these tests.
        QSignalSpy committed(m_preferences.get(), &Preferences::updateUI);
        m_window->showPanel(nullptr);
        // Each failed load must add exactly one beep, with no alert, no panel and no commit.
        EXPECT_EQ(m_alerts.beeps(), ++beeps) << path.toStdString();
        EXPECT_FALSE(m_window->isLoaded()) << path.toStdString();
        EXPECT_EQ(m_window->windowPanel(), nullptr) << path.toStdString();
        EXPECT_TRUE(m_alerts.alerts().isEmpty()) << path.toStdString();
        EXPECT_EQ(committed.count(), 0) << path.toStdString();
    }

    // Loading is tried again at the next opening.
    PreferencesWindow::setUiFilePath(QString());
    open();
    // The successful load adds no beep.
    EXPECT_EQ(m_alerts.beeps(), beeps);
}

TEST_F(PreferencesWindowTest, ControlsAndTheirTexts)
{
    // Region 1 and Update 0 are stored before start() so the controls can be checked against them.
    m_store->setObject(kRegion, 1);
    m_store->setObject(kUpdate, 0);
    start();
    open();
    QWidget *window = m_window->windowPanel();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), PreferencesWindow::kGeneralSize);
    EXPECT_EQ(m_window->tView()->count(), 2);
    EXPECT_EQ(m_window->tView()->tabText(0), QStringLiteral("General"));
    EXPECT_EQ(m_window->tView()->tabText(1), QStringLiteral("Server Rules"));
    EXPECT_EQ(m_window->tView()->currentIndex(), 0);
    // The tab view sits at 13,6 and is 519 by 349 inside the 545 by 365 "General" window.
    EXPECT_EQ(m_window->tView()->geometry(), QRect(13, 6, 519, 349));

    EXPECT_EQ(m_window->regionMenu()->currentIndex(), 1);
    EXPECT_FALSE(m_window->updates()->isChecked());

    // The empty texts at positions 1 and 6 are separators, which QComboBox::insertSeparator marks
    // with "separator" as accessible description.
    const QStringList reasons { QStringLiteral("Changes Load"), QString(), QStringLiteral("Changes to a Light Load"),
        QStringLiteral("Changes to a Medium Load"), QStringLiteral("Changes to a Heavy Load"),
        QStringLiteral("Becomes Queued"), QString(), QStringLiteral("Comes Online"), QStringLiteral("Goes Offline") };
    EXPECT_EQ(itemTexts(m_window->change()), reasons);
    for (int position : { 1, 6 }) {
        EXPECT_EQ(m_window->change()->itemData(position, Qt::AccessibleDescriptionRole).toString(),
            QStringLiteral("separator"))
            << position;
    }
    EXPECT_EQ(itemTexts(m_window->action()),
        QStringList({ QStringLiteral("Display Alert"), QStringLiteral("Play Sound"), QStringLiteral("Run Script"),
            QStringLiteral("Launch World of Warcraft"), QStringLiteral("Desktop Notification") }));
}

TEST_F(PreferencesWindowTest, NoEmptyBandAboveTheTabs)
{
    open();
    for (int tab : { 0, 1 }) {
        SCOPED_TRACE(tab);
        chooseTab(tab);
        QWidget *window = m_window->windowPanel();
        const QRect tabView = m_window->tView()->geometry();
        const auto *tabBar = m_window->tView()->findChild<QTabBar *>();
        ASSERT_TRUE(tabBar);
        // The space above the tabs is no larger than the margins beside and below the tab view.
        const int above = tabBar->mapTo(window, QPoint(0, 0)).y();
        EXPECT_LE(above, tabView.left());
        EXPECT_LE(above, window->height() - tabView.bottom() - 1);
        // QRect::bottom() is top + height - 1. On "General": bottom is 6 + 349 - 1 = 354, and 365
        // - 354 - 1 = 10.
        EXPECT_EQ(window->height() - tabView.bottom() - 1, 10) << "the tab view reaches down to its margin";
    }
}

TEST_F(PreferencesWindowTest, ServerRulesTabCopiesTheServerListEachTime)
{
    open();
    // The top edge is recorded so each resize can be checked to keep it.
    const int top = m_window->windowPanel()->geometry().top();
    chooseTab(1);
    EXPECT_EQ(m_window->windowPanel()->size(), QSize(545, 422));
    EXPECT_EQ(m_window->windowPanel()->geometry().top(), top) << "the top edge stays";
    // On Server Rules the tab view is 406 high at Y 6, which again leaves 422 - 411 - 1 = 10 below
    // it.
    EXPECT_EQ(m_window->tView()->geometry(), QRect(13, 6, 519, 406));
    EXPECT_EQ(itemTexts(m_window->serverList()),
        QStringList({ QStringLiteral("Aegwynn"), QStringLiteral("Stormrage"), QStringLiteral("Argent Dawn") }));

    // A copy: later changes to the list show only when the tab is chosen again.
    m_window->serverList()->setCurrentIndex(1);
    m_controller->refresh().setServers({ FWWoWServer(QStringLiteral("Kazzak"), Load::Low, 1),
        FWWoWServer(QStringLiteral("Stormrage"), Load::Low, 0) });
    // The new server list is not shown until the tab is chosen again.
    EXPECT_EQ(m_window->serverList()->count(), 3);
    chooseTab(0);
    EXPECT_EQ(m_window->windowPanel()->size(), PreferencesWindow::kGeneralSize);
    EXPECT_EQ(m_window->windowPanel()->geometry().top(), top);
    chooseTab(1);
    EXPECT_EQ(
        itemTexts(m_window->serverList()), QStringList({ QStringLiteral("Kazzak"), QStringLiteral("Stormrage") }));
    // Stormrage is at position 1 in both the old and the new list.
    EXPECT_EQ(m_window->serverList()->currentText(), QStringLiteral("Stormrage")) << "the chosen server stays chosen";

    // The copy waits while a parse holds the list.
    std::atomic<bool> held { false };
    // The thread takes the controller's server lock and holds it for 150 ms. held becomes true
    // only once the lock is owned.
    std::thread parser([this, &held] {
        std::lock_guard lock(m_controller->refresh().serversLock());
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    // Spins until the lock is held, so the tab switch below is sure to meet it.
    while (!held.load())
        std::this_thread::yield();
    const auto before = std::chrono::steady_clock::now();
    m_window->tabViewWillSelect(QStringLiteral("Server Rules"));
    // The 100 ms threshold leaves room for the part of the 150 ms hold that passed before the call
    // started.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
    parser.join();
}

// Each tab is laid out for its own size before it shows, whether the user clicks it or the window
// returns to "General" as it closes.
TEST_F(PreferencesWindowTest, TabHandlerRunsBeforeTheNewTabShows)
{
    open();
    QTabWidget *tabs = m_window->tView();
    QStringList seen;
    // Records, at each page's Show event, which page it is, the tab view's size, the number of
    // servers listed and whether the rule editor has been moved into the rules view. This shows
    // what the tab handler had already done by that time.
    ShowWatcher watcher([&](QObject *page) {
        const bool rules = page == tabs->widget(1);
        seen.append(QStringLiteral("%1 %2x%3 servers:%4 editor:%5")
                        .arg(rules ? QStringLiteral("rules") : QStringLiteral("general"))
                        .arg(tabs->width())
                        .arg(tabs->height())
                        .arg(m_window->serverList()->count())
                        .arg(m_window->aRulesView()->parentWidget() == m_window->rulesView()));
    });
    // Both pages are watched, so the switch back to "General" is recorded too.
    tabs->widget(0)->installEventFilter(&watcher);
    tabs->widget(1)->installEventFilter(&watcher);

    QTabBar *bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    waitForSize();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    waitForSize();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    waitForSize();
    // Closing from Server Rules returns the window to "General", which produces the fourth entry.
    m_window->windowPanel()->close();
    EXPECT_EQ(seen,
        (QStringList { QStringLiteral("rules 519x406 servers:3 editor:1"),
            QStringLiteral("general 519x349 servers:3 editor:1"), QStringLiteral("rules 519x406 servers:3 editor:1"),
            QStringLiteral("general 519x349 servers:3 editor:1") }));
    // The filters are removed before the watcher, a local object, is destroyed.
    tabs->widget(0)->removeEventFilter(&watcher);
    tabs->widget(1)->removeEventFilter(&watcher);
}

TEST_F(PreferencesWindowTest, RuleEditorIsPlacedOnce)
{
    open();
    // Until Server Rules is first chosen, the editor is not shown.
    EXPECT_FALSE(m_window->aRulesView()->isVisible()) << "the rule editor waits outside the tab";
    chooseTab(1);
    chooseTab(0);
    chooseTab(1);
    // Two extra direct calls check that placing the editor again adds no second copy and changes
    // nothing.
    m_window->tabViewWillSelect(QStringLiteral("Server Rules"));
    m_window->tabViewWillSelect(QStringLiteral("Server Rules"));
    waitForSize();
    EXPECT_EQ(m_window->aRulesView()->parentWidget(), m_window->rulesView());
    EXPECT_EQ(m_window->rulesView()->findChildren<QWidget *>(QStringLiteral("aRulesView")).size(), 1);
    // The rules view holds exactly one direct child: the editor.
    EXPECT_EQ(m_window->rulesView()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_EQ(m_window->rulesView()->geometry(), QRect(20, 0, 459, 370));
    EXPECT_TRUE(m_window->aRulesView()->isVisible());

    // A label that is neither tab changes nothing.
    const QRect frame = m_window->windowPanel()->geometry();
    // An unknown label must leave the frame exactly as it was.
    m_window->tabViewWillSelect(QStringLiteral("Other"));
    EXPECT_EQ(m_window->windowPanel()->geometry(), frame);
}

TEST_F(PreferencesWindowTest, ScriptRuleNeedsAChosenScript)
{
    open();
    chooseTab(1);
    chooseRule(QStringLiteral("Stormrage"), TWRules::GoesOffline, TWRules::RunScript);
    // Adding a Run Script rule before any script is chosen gives one alert naming the server, and
    // adds no rule.
    m_window->addRule(nullptr);
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    const AlertRequest alert = m_alerts.alerts().first();
    EXPECT_EQ(alert.title, QStringLiteral("Adding Alert Requirement Not Met"));
    EXPECT_EQ(alert.message,
        QStringLiteral("If you want a script to run when Stormrage meets your criteria you must first select a "
                       "script to run."));
    EXPECT_EQ(alert.buttons, QStringList { QStringLiteral("OK") });
    EXPECT_TRUE(m_window->rules().isEmpty());
    EXPECT_EQ(m_window->rulesTableView()->rowCount(), 0);

    // A cancelled chooser and a file that cannot run leave the script unchosen.
    const QString first = makeScript(QStringLiteral("first script.sh"));
    // Result code 0 is the cancelled chooser, which leaves the path empty without a beep.
    m_window->openPanelDidEnd(0, first);
    EXPECT_TRUE(m_window->path().isEmpty());
    QFile plain(m_dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A file without execute permission is refused with a beep. The beep count of 1 covers this
    // refusal alone.
    m_window->openPanelDidEnd(1, plain.fileName());
    EXPECT_TRUE(m_window->path().isEmpty());
    EXPECT_EQ(m_alerts.beeps(), 1);

    // The accepted path is stored as a fully encoded file URL, so the space in "first script.sh"
    // becomes %20.
    m_window->openPanelDidEnd(1, first);
    const QString firstUrl = QUrl::fromLocalFile(first).toString(QUrl::FullyEncoded);
    EXPECT_EQ(m_window->path(), firstUrl);
    EXPECT_TRUE(m_window->path().startsWith(QStringLiteral("file:///")));
    EXPECT_EQ(QUrl(m_window->path()).toLocalFile(), first);
    EXPECT_EQ(m_window->aScriptOutput()->text(), firstUrl);

    // Three more rules follow: Stormrage with the first script, Aegwynn with the first script,
    // then Aegwynn with the second script once it is chosen.
    m_window->addRule(nullptr);
    chooseRule(QStringLiteral("Aegwynn"), TWRules::ChangesLoad, TWRules::RunScript);
    m_window->addRule(nullptr);
    const QString second = makeScript(QStringLiteral("second.sh"));
    m_window->openPanelDidEnd(1, second);
    m_window->addRule(nullptr);
    // A closed window keeps the chosen script.
    m_window->windowPanel()->close();
    // Reopening after close: the later rule still carries the second script.
    open();
    chooseTab(1);
    chooseRule(QStringLiteral("Argent Dawn"), TWRules::ComesOnline, TWRules::RunScript);
    m_window->addRule(nullptr);

    const QString secondUrl = QUrl::fromLocalFile(second).toString(QUrl::FullyEncoded);
    const QList<TWRules> expected { TWRules(QStringLiteral("Stormrage"), TWRules::GoesOffline, 2, firstUrl),
        TWRules(QStringLiteral("Aegwynn"), TWRules::ChangesLoad, 2, firstUrl),
        TWRules(QStringLiteral("Aegwynn"), TWRules::ChangesLoad, 2, secondUrl),
        TWRules(QStringLiteral("Argent Dawn"), TWRules::ComesOnline, 2, secondUrl) };
    EXPECT_EQ(m_window->rules(), expected);
    // Only the first failed add raised an alert.
    EXPECT_EQ(m_alerts.alerts().size(), 1);
    // For a script rule, the third column shows the script's URL.
    EXPECT_EQ(rowTexts(m_window->rulesTableView(), 0),
        QStringList({ QStringLiteral("Stormrage"), QStringLiteral("Goes Offline"), firstUrl }));
}

TEST_F(PreferencesWindowTest, ScriptChooserIsASheetForOneExecutableFile)
{
    open();
    const QString script = makeScript(QStringLiteral("notify.sh"));
    for (const bool accept : { false, true }) {
        // Each pass opens a new chooser. The first pass rejects it, the second accepts the same
        // executable.
        m_window->selectScript(nullptr);
        auto *dialog = m_window->windowPanel()->findChild<QFileDialog *>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        // An executable-only filter lists nothing at all, not even folders.
        EXPECT_FALSE(dialog->filter().testFlag(QDir::Executable));
        dialog->selectFile(script);
        if (accept)
            static_cast<QDialog *>(dialog)->accept(); // the override is protected
        else
            dialog->reject();
        // The closed chooser is deleted later. Flushing the deferred deletes before searching
        // shows that none is left attached to the window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(m_window->windowPanel()->findChild<QFileDialog *>(), nullptr) << "one sheet at a time";
        EXPECT_EQ(m_window->path(), accept ? QUrl::fromLocalFile(script).toString(QUrl::FullyEncoded) : QString());
    }
}

TEST_F(PreferencesWindowTest, RuleWithoutServersHasNoServerName)
{
    // With no servers, the rule is added with a null server name instead of being refused.
    m_controller->refresh().setServers({});
    open();
    chooseTab(1);
    EXPECT_EQ(m_window->serverList()->count(), 0);
    chooseRule(QString(), TWRules::BecomesQueued, TWRules::Notify);
    m_window->addRule(nullptr);
    ASSERT_EQ(m_window->rules().size(), 1);
    EXPECT_EQ(m_window->rules().first(), TWRules(QString(), TWRules::BecomesQueued, TWRules::Notify));
}

TEST_F(PreferencesWindowTest, RuleTableShowsServerNamesLiterally)
{
    const QString name = QStringLiteral("<h1>Stormrage</h1><img src=x>");
    // The HTML-like name is stored in archived form before start(), so it comes back from the
    // store.
    m_store->setObject(kRules, TWRules::archivedDataWithRules({ TWRules(name, TWRules::GoesOffline, 0) }));
    start();
    open();
    chooseTab(1);
    ASSERT_EQ(m_window->rulesTableView()->rowCount(), 1);
    EXPECT_EQ(rowTexts(m_window->rulesTableView(), 0).value(0), name);
    // The tooltip, after shownAsToolTip, must give back the raw name rather than rendered markup.
    EXPECT_EQ(shownAsToolTip(m_window->rulesTableView()->item(0, 0)->toolTip()), name);
}

TEST_F(PreferencesWindowTest, ClosingOnServerRulesReturnsToGeneralAndCommits)
{
    open();
    QWidget *window = m_window->windowPanel();
    chooseTab(1);
    ASSERT_EQ(window->size(), QSize(545, 422));
    const int top = window->geometry().top();
    // Unchecking the updates box is the change the close must commit.
    m_window->updates()->setChecked(false);

    QSignalSpy committed(m_preferences.get(), &Preferences::updateUI);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->size(), PreferencesWindow::kGeneralSize);
    EXPECT_EQ(window->geometry().top(), top);
    EXPECT_EQ(m_window->tView()->currentIndex(), 0);
    // The close commits exactly once, and Update becomes 0.
    EXPECT_EQ(committed.count(), 1);
    EXPECT_EQ(Preferences::objectForKey(kUpdate).toInt(), 0);

    m_window->showPanel(nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(m_window->tView()->currentIndex(), 0);
    EXPECT_EQ(window->size(), PreferencesWindow::kGeneralSize);

    // Closing in the middle of the resizing still ends at the "General" size.
    m_window->tView()->setCurrentIndex(1);
    // Closes right after the tab change without waiting. The resize must end at once, at the
    // "General" size.
    window->close();
    EXPECT_FALSE(m_window->resizing());
    EXPECT_EQ(window->size(), PreferencesWindow::kGeneralSize);
}

TEST_F(PreferencesWindowTest, SecondOpeningShowsTheControlsAsLeft)
{
    open();
    QWidget *window = m_window->windowPanel();
    EXPECT_TRUE(m_window->updates()->isChecked());
    window->close();

    // The displayed table changes behind the window's back; a new opening does not refill.
    m_preferences->setDisplayedValue(kUpdate, 0);
    m_preferences->setDisplayedValue(kRegion, 1);
    m_window->showPanel(nullptr);
    // showPanel reuses the same window object rather than building a new one.
    EXPECT_EQ(m_window->windowPanel(), window) << "one window for the whole run";
    EXPECT_TRUE(m_window->updates()->isChecked());
    EXPECT_EQ(m_window->regionMenu()->currentIndex(), 0);
}

TEST_F(PreferencesWindowTest, AddRemoveApplyRevertAndDefaults)
{
    const TWRules stored(QStringLiteral("Aegwynn"), TWRules::ChangesToHeavy, TWRules::DisplayAlert);
    m_store->setObject(kRules, TWRules::archivedDataWithRules({ stored }));
    m_store->setObject(kRegion, 1);
    start();
    open();
    chooseTab(1);
    ASSERT_EQ(m_window->rulesTableView()->rowCount(), 1);
    EXPECT_EQ(rowTexts(m_window->rulesTableView(), 0),
        QStringList(
            { QStringLiteral("Aegwynn"), QStringLiteral("Changes to a Heavy Load"), QStringLiteral("Display Alert") }));

    // Counting starts after the stored rule is loaded, so only the commits made by this test
    // count.
    QSignalSpy committed(m_preferences.get(), &Preferences::updateUI);
    chooseRule(QStringLiteral("Stormrage"), TWRules::GoesOffline, TWRules::Notify);
    m_window->addRule(nullptr);
    const TWRules added(QStringLiteral("Stormrage"), TWRules::GoesOffline, TWRules::Notify);
    ASSERT_EQ(m_window->rulesTableView()->rowCount(), 2);
    EXPECT_EQ(rowTexts(m_window->rulesTableView(), 1),
        QStringList(
            { QStringLiteral("Stormrage"), QStringLiteral("Goes Offline"), QStringLiteral("Desktop Notification") }));
    // The added row is only in the window. The displayed values still hold just the stored rule.
    EXPECT_EQ(rulesOf(m_preferences->displayedValues()), QList<TWRules>({ stored })) << "not taken before a commit";

    // Revert: back to the committed rules.
    m_window->revert(nullptr);
    // Revert restores the committed list without a commit.
    EXPECT_EQ(m_window->rules(), QList<TWRules>({ stored }));
    EXPECT_EQ(committed.count(), 0);

    // The pop-ups still hold Stormrage, Goes Offline and Desktop Notification, so this adds the
    // same rule again. Removing row 0 then leaves only that rule.
    m_window->addRule(nullptr);
    m_window->rulesTableView()->selectRow(0);
    m_window->removeRule(nullptr);
    EXPECT_EQ(m_window->rules(), QList<TWRules>({ added }));
    m_window->ok(nullptr);
    EXPECT_EQ(committed.count(), 1);
    EXPECT_EQ(rulesOf(m_preferences->curValues()), QList<TWRules>({ added }));
    // A fresh UserDefaults reads the file itself, so this shows the commit wrote to disk and not
    // only to memory.
    EXPECT_EQ(TWRules::rulesFromArchive(UserDefaults(m_store->filePath()).object(kRules).toByteArray()),
        QList<TWRules>({ added }))
        << "applied rules are on disk at once";

    // Revert to defaults: committed at once, shown at once, announced and saved at the next commit.
    m_window->revertToDefault(nullptr);
    // After the revert to defaults, the file still holds the old Region until the next commit
    // saves.
    EXPECT_TRUE(UserDefaults(m_store->filePath()).contains(kRegion)) << "saved only when applied";
    EXPECT_EQ(committed.count(), 1);
    EXPECT_EQ(m_preferences->curValues().size(), 6);
    EXPECT_EQ(Preferences::objectForKey(kRegion).toInt(), 0);
    EXPECT_TRUE(m_window->rules().isEmpty());
    EXPECT_EQ(m_window->rulesTableView()->rowCount(), 0);
    EXPECT_EQ(m_window->regionMenu()->currentIndex(), 0);
    EXPECT_TRUE(m_window->updates()->isChecked());

    // The user adds the rule again and quits; the next start finds it.
    m_window->addRule(nullptr);
    m_window->ok(nullptr);
    // After the commit, saving leaves Region and Update out of the file while their values equal
    // the defaults. Only the rule is stored.
    m_preferences->saveDefaults(*m_store);
    const UserDefaults next(m_store->filePath());
    EXPECT_FALSE(next.contains(kRegion));
    EXPECT_FALSE(next.contains(kUpdate));
    EXPECT_EQ(TWRules::rulesFromArchive(next.object(kRules).toByteArray()), QList<TWRules>({ added }));
}

TEST_F(PreferencesWindowTest, TerminationSaveTakesTheOpenWindowsControls)
{
    open();
    chooseTab(1);
    chooseRule(QStringLiteral("Argent Dawn"), TWRules::ComesOnline, TWRules::PlaySound);
    m_window->addRule(nullptr);
    // The rule is added but never committed, yet saving with the window open writes it.
    m_preferences->saveDefaults(*m_store);
    EXPECT_EQ(TWRules::rulesFromArchive(UserDefaults(m_store->filePath()).object(kRules).toByteArray()),
        QList<TWRules>({ TWRules(QStringLiteral("Argent Dawn"), TWRules::ComesOnline, TWRules::PlaySound) }));
}

TEST_F(PreferencesWindowTest, ValuesTheControlsCannotShowSurviveUntouched)
{
    // Region 5 and Update 2 are values the pop-up and the check box cannot show.
    m_store->setObject(kRegion, 5);
    m_store->setObject(kUpdate, 2);
    start();
    open();
    EXPECT_FALSE(m_window->updates()->isChecked()) << "only 1 checks at launch";
    m_window->windowPanel()->close();
    // Closing commits without touching these keys.
    EXPECT_EQ(Preferences::objectForKey(kRegion).toInt(), 5);
    EXPECT_EQ(Preferences::objectForKey(kUpdate).toInt(), 2);

    m_window->showPanel(nullptr);
    m_window->updates()->click();
    // Clicking the box writes only Update. Region keeps its stored 5.
    EXPECT_EQ(Preferences::objectForKey(kUpdate).toInt(), 1);
    EXPECT_EQ(Preferences::objectForKey(kRegion).toInt(), 5);
}

// The will-terminate handler saves only after a commit during the run; a revert to defaults that
// was never committed is no commit.
TEST_F(PreferencesWindowTest, TerminationWritesNothingWithoutACommit)
{
    m_store->setObject(kRegion, 1);
    m_store->setObject(kRules,
        TWRules::archivedDataWithRules({ TWRules(QStringLiteral("Aegwynn"), TWRules::GoesOffline, TWRules::Notify) }));
    start();
    // Reads the raw store file, so byte-for-byte equality shows that nothing was written.
    const auto fileBytes = [this] {
        QFile file(m_store->filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = fileBytes();
    ASSERT_FALSE(before.isEmpty());
    QSignalSpy committed(m_preferences.get(), &Preferences::updateUI);

    // saveChanges is the will-terminate handler. Without a commit during the run, it leaves the
    // file as it was.
    m_controller->saveChanges(nullptr);
    EXPECT_EQ(fileBytes(), before) << "nothing happened during the run";

    // revertToDefault changes the current region to 0 but sends no updateUI, so prefsSet stays
    // false.
    m_window->revertToDefault(nullptr);
    ASSERT_EQ(Preferences::objectForKey(kRegion).toInt(), 0);
    m_controller->saveChanges(nullptr);
    EXPECT_EQ(committed.count(), 0);
    EXPECT_FALSE(m_controller->prefsSet());
    EXPECT_EQ(fileBytes(), before) << "a revert to defaults that was never committed";

    // Had a commit been noted, the same values would have been written.
    Preferences::saveDefaults();
    EXPECT_NE(fileBytes(), before);
}

TEST_F(PreferencesWindowTest, TestNotificationButtonPostsThroughTheController)
{
    FakeNotificationServer daemon;
    QString error;
    // Skips rather than fails when there is no session bus for the fake daemon.
    if (!daemon.start(&error))
        GTEST_SKIP() << "no session bus for a notification daemon: " << error.toStdString();
    open();
    chooseTab(1);
    auto *button = m_window->windowPanel()->findChild<QPushButton *>(QStringLiteral("testGrowlButton"));
    ASSERT_NE(button, nullptr);
    button->click();
    // The notification travels over the bus asynchronously, so this waits up to 10 s for it.
    QTRY_COMPARE_WITH_TIMEOUT(daemon.notifications().size(), 1, 10000);
    EXPECT_EQ(daemon.notifications().first().appName, QStringLiteral("Tarnwick"));
    EXPECT_EQ(daemon.notifications().first().summary, QStringLiteral("Server Alert"));
    EXPECT_EQ(daemon.notifications().first().body, QStringLiteral("This is a test notification."));
}

// ---- the region change against a feed server ----

namespace {

// Builds a one-realm feed with one low-load, online entry for each name in order.
QByteArray feed(const QString &timezone, const QStringList &servers)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<servers updated=\"Sat, 12 Dec 2026 12:00:00 GMT\">\n"
                                 "<realm timezone=\"%1\">\n")
                      .arg(timezone);
    for (const QString &name : servers)
        xml += QStringLiteral("<server><name>%1</name><type>PVP</type><load>Low</load>"
                              "<status>Online</status></server>\n")
                   .arg(name);
    xml += QStringLiteral("</realm>\n</servers>\n");
    return xml.toUtf8();
}

// A cpp-httplib server on a free loopback port that serves the us and eu feeds.
class FeedServer {
public:
    FeedServer()
    {
        const std::string us = feed(QStringLiteral("united states"), { QStringLiteral("Aegwynn") }).toStdString();
        const std::string eu
            = feed(QStringLiteral("europe"), { QStringLiteral("Kazzak"), QStringLiteral("Silvermoon") }).toStdString();
        // Only these two routes add to m_requests.
        m_server.Get("/tarnwick/us.xml", [us, this](const httplib::Request &, httplib::Response &response) {
            ++m_requests;
            response.set_content(us, "text/xml");
        });
        m_server.Get("/tarnwick/eu.xml", [eu, this](const httplib::Request &, httplib::Response &response) {
            ++m_requests;
            response.set_content(eu, "text/xml");
        });
        // The logger sees every request, including paths with no route, which the update check
        // test relies on. It runs on the server thread, hence the mutex.
        m_server.set_logger([this](const httplib::Request &request, const httplib::Response &) {
            std::lock_guard lock(m_mutex);
            m_paths.append(QString::fromStdString(request.path));
        });
        // bind_to_any_port returns the port it picked, which baseUrl() then reports.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waits up to 2 s, in 200 steps of 10 ms, for the listening thread to start.
        for (int i = 0; i < 200 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~FeedServer()
    {
        // stop() ends listen_after_bind, so the join returns.
        m_server.stop();
        m_thread.join();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    int requests() const { return m_requests.load(); }
    QStringList paths() const
    {
        std::lock_guard lock(m_mutex);
        return m_paths;
    }

private:
    // Declared mutable so the const paths() can lock it.
    mutable std::mutex m_mutex;
    QStringList m_paths;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    // Atomic because the handlers increment it on the server thread while the test thread reads
    // it.
    std::atomic<int> m_requests { 0 };
};

} // namespace

TEST_F(PreferencesWindowTest, RegionChoiceRebuildsTheMenuFromTheOtherFeedAtOnce)
{
    FeedServer server;
    // Points the shared store's ServerURL at the local server. The entry is removed at the end of
    // the test.
    UserDefaults::standard().setObject(QStringLiteral("ServerURL"), server.baseUrl());
    m_controller->refresh().setServers({});
    m_controller->statusMenu().createStatusItem();
    // Connects each commit to the controller's prefChange, so a commit from the window reaches the
    // menu.
    QObject::connect(m_preferences.get(), &Preferences::updateUI, m_controller.get(),
        [this] { m_controller->prefChange(m_controller.get()); });
    // One fetch of the us feed builds the first menu.
    m_controller->refresh().refreshHere();
    ASSERT_NE(StatusMenu::itemWithTitle(m_controller->statusMenu().menu(), QStringLiteral("United States")), nullptr);
    ASSERT_EQ(server.requests(), 1);

    open();
    // The user picks "Europe": committed and rebuilt before the pop-up returns.
    m_window->regionMenu()->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, which QComboBox sends only for user choices.
    // The signal is emitted here to stand for the user's pick.
    emit m_window->regionMenu()->activated(1);
    // The second request is already counted right after the signal returns, so the fetch ran
    // before the pop-up returned.
    EXPECT_EQ(server.requests(), 2);
    EXPECT_EQ(Preferences::objectForKey(kRegion).toInt(), 1);
    EXPECT_EQ(m_controller->refresh().region(), 1);
    EXPECT_TRUE(m_controller->prefsSet());
    EXPECT_EQ(StatusMenu::itemWithTitle(m_controller->statusMenu().menu(), QStringLiteral("United States")), nullptr);
    const QAction *europe = StatusMenu::itemWithTitle(m_controller->statusMenu().menu(), QStringLiteral("Europe"));
    ASSERT_NE(europe, nullptr);
    ASSERT_NE(europe->menu(), nullptr);
    EXPECT_NE(StatusMenu::itemWithTitle(europe->menu(), QStringLiteral("Kazzak")), nullptr);
    {
        const std::vector<FWWoWServer> servers = m_controller->refresh().serverRecords();
        // The eu feed has two servers, Kazzak then Silvermoon, and the records keep that order.
        ASSERT_EQ(servers.size(), 2u);
        EXPECT_EQ(servers.front().serverName(), QStringLiteral("Kazzak"));
    }

    // Closing commits again with the same region: no further fetch.
    m_window->windowPanel()->close();
    // The commit on closing carries the same region, so the request count stays at 2.
    EXPECT_EQ(server.requests(), 2);
    UserDefaults::standard().remove(QStringLiteral("ServerURL"));
}

TEST_F(PreferencesWindowTest, CheckForUpdatesButtonRunsTheControllersCheck)
{
    FeedServer server;
    UserDefaults::standard().setObject(QStringLiteral("ServerURL"), server.baseUrl());
    open();
    auto *button = m_window->windowPanel()->findChild<QPushButton *>(QStringLiteral("checkUpdatesButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Check for Updates"));
    button->click();
    // The first path requested must be the update check's. The server has no route for it, so the
    // check fails.
    QTRY_VERIFY_WITH_TIMEOUT(!server.paths().isEmpty(), 10000);
    EXPECT_EQ(server.paths().first(), QStringLiteral("/updates/write.php"));
    // A check the user asked for reports its failure (the list is missing here).
    QTRY_VERIFY_WITH_TIMEOUT(!m_alerts.alerts().isEmpty(), 10000);
    UserDefaults::standard().remove(QStringLiteral("ServerURL"));
}

// The chooser starts in the home folder and lists folders and files; only executable files can be
// chosen, and a plain file chosen anyway (typed by name) is still refused.
TEST_F(PreferencesWindowTest, ScriptChooserListsFoldersAndFilesAndOffersOnlyExecutables)
{
    // The folder holds one executable, one plain file and one subfolder, so all three kinds are
    // listed.
    const QString script = makeScript(QStringLiteral("notify.sh"));
    QFile plain(m_dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("scripts")));
    open();

    m_window->selectScript(nullptr);
    auto *dialog = m_window->windowPanel()->findChild<QFileDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(QDir::homePath()).canonicalPath());

    dialog->setDirectory(m_dir.path());
    // The flags come from the dialog's proxy model, which is what decides whether an entry can be
    // chosen.
    QAbstractProxyModel *proxy = dialog->proxyModel();
    ASSERT_NE(proxy, nullptr);
    auto *files = qobject_cast<QFileSystemModel *>(proxy->sourceModel());
    ASSERT_NE(files, nullptr);
    const QModelIndex folder = proxy->mapFromSource(files->index(m_dir.path()));
    // QFileSystemModel fills in the background, so this waits for all three entries to appear.
    QTRY_VERIFY_WITH_TIMEOUT(proxy->rowCount(folder) >= 3, 10000);

    QMap<QString, Qt::ItemFlags> listed;
    for (int row = 0; row < proxy->rowCount(folder); ++row) {
        const QModelIndex index = proxy->index(row, 0, folder);
        listed.insert(index.data().toString(), proxy->flags(index));
    }
    ASSERT_TRUE(listed.contains(QStringLiteral("scripts")));
    ASSERT_TRUE(listed.contains(QStringLiteral("notify.sh")));
    ASSERT_TRUE(listed.contains(QStringLiteral("notes.txt")));
    EXPECT_TRUE(listed.value(QStringLiteral("scripts")).testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(listed.value(QStringLiteral("notify.sh")).testFlag(Qt::ItemIsSelectable));
    EXPECT_FALSE(listed.value(QStringLiteral("notes.txt")).testFlag(Qt::ItemIsSelectable));
    EXPECT_FALSE(listed.value(QStringLiteral("notes.txt")).testFlag(Qt::ItemIsEnabled));

    // A plain file cannot be chosen in the list; named anyway, it is refused with a beep.
    dialog->selectFile(plain.fileName());
    static_cast<QDialog *>(dialog)->accept();
    // If the refused chooser stayed open, it is rejected so the flush below removes it.
    if (dialog->isVisible())
        dialog->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m_window->path(), QString());
    const int beepsBefore = m_alerts.beeps();
    // Called directly with the plain file, the handler refuses it with one beep.
    m_window->openPanelDidEnd(1, plain.fileName());
    EXPECT_EQ(m_window->path(), QString());
    EXPECT_EQ(m_alerts.beeps(), beepsBefore + 1);

    m_window->selectScript(nullptr);
    dialog = m_window->windowPanel()->findChild<QFileDialog *>();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(m_dir.path());
    dialog->selectFile(script);
    static_cast<QDialog *>(dialog)->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m_window->path(), QUrl::fromLocalFile(script).toString(QUrl::FullyEncoded));
}

// Escape and Ctrl+W close the window as its close button does: back to "General", committed.
TEST_F(PreferencesWindowTest, EscapeAndCtrlWCloseAndCommit)
{
    // Each key sequence gets a fresh opening and its own commit count.
    for (const QKeySequence &keys : { QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W) }) {
        open();
        QWidget *window = m_window->windowPanel();
        // The keys are only delivered once the window is active, so this waits up to 5 s for that.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == window, 5000);
        chooseTab(1);
        // Flips the box so the committed Update value differs from the previous one.
        m_window->updates()->setChecked(!m_window->updates()->isChecked());
        const int expectedUpdate = m_window->updates()->isChecked() ? 1 : 0;

        QSignalSpy committed(m_preferences.get(), &Preferences::updateUI);
        QTest::keySequence(window, keys);
        EXPECT_FALSE(window->isVisible()) << keys.toString().toStdString();
        EXPECT_EQ(m_window->tView()->currentIndex(), 0);
        EXPECT_EQ(committed.count(), 1) << keys.toString().toStdString();
        EXPECT_EQ(Preferences::objectForKey(kUpdate).toInt(), expectedUpdate);
    }
}

// "Start Tarnwick when I log in" writes or removes the autostart entry, and shows the folder's state
// each time the "General" tab is shown; an entry with Hidden=true counts as off.
TEST_F(PreferencesWindowTest, StartAtLoginFollowsTheAutostartFolder)
{
    const QString entry = AutostartEntry::path();
    // Confirms that the entry lives under the test's XDG_CONFIG_HOME before anything is written or
    // removed there.
    ASSERT_TRUE(entry.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME"))) << entry.toStdString();
    // Removes any entry left from an earlier run, so the box starts off.
    QFile::remove(entry);
    open();
    QCheckBox *box = m_window->startAtLogin();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Start Tarnwick when I log in"));
    EXPECT_FALSE(box->isChecked());

    QSignalSpy committed(m_preferences.get(), &Preferences::updateUI);
    box->click();
    EXPECT_TRUE(box->isChecked());
    ASSERT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(AutostartEntry::isEnabled());
    EXPECT_EQ(committed.count(), 0) << "not one of the committed preferences";

    // Switched off elsewhere: the box follows when "General" is shown again.
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    // Showing "General" again re-reads the folder, so the box follows the hidden entry.
    chooseTab(1);
    chooseTab(0);
    EXPECT_FALSE(box->isChecked());

    // Switching on again replaces the hidden entry.
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(AutostartEntry::isEnabled());

    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(QFileInfo::exists(entry));

    // Written elsewhere while the window was closed: shown at the next opening.
    m_window->windowPanel()->close();
    // Writes an enabled entry while the window is closed, so the next opening must show the box
    // on.
    ASSERT_TRUE(AutostartEntry::setEnabled(true, QStringLiteral("/usr/bin/tarnwick")));
    m_window->showPanel(nullptr);
    EXPECT_TRUE(box->isChecked());

    // No autostart folder can be made (a file stands in its place): the box stays off, with a beep.
    QFile::remove(entry);
    m_window->windowPanel()->close();
    const QString folder = QFileInfo(entry).path();
    // Replaces the autostart folder with a plain file, so no entry can be written there.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_window->showPanel(nullptr);
    EXPECT_FALSE(box->isChecked());
    const int beepsBefore = m_alerts.beeps();
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(m_alerts.beeps(), beepsBefore + 1);
    // Removes the file standing where the folder was, so the config home is left usable.
    QFile::remove(folder);
}
