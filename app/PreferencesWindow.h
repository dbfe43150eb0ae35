#pragma once

#include "app/PreferencesServices.h"
#include "app/RealmSourceBox.h"
#include "core/PreferencesPanel.h"
#include "core/TWRules.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <memory>

class Preferences;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QVariantAnimation;
class StartAtLoginSwitch;
class QWidget;

// The preferences window: region, update check and the alert rule editor. It is loaded from the
// "Preferences" interface file on the first showPanel and kept for the rest of the run; closing
// only hides it. It works on the displayed table of its Preferences object.
class PreferencesWindow : public QObject, public PreferencesPanel {
    Q_OBJECT

public:
    // Registers itself as the window of preferences; services give the server names for the rule
    // editor and receive the test notification and the update check.
    PreferencesWindow(Preferences &preferences, PreferencesServices services, QObject *parent = nullptr);
    ~PreferencesWindow() override;

    // Where the interface file is read from: the compiled-in resource unless a test points elsewhere
    // (an empty path restores the resource).
    static QString uiFilePath();
    static void setUiFilePath(const QString &path);

    // The sizes the window takes for each tab; the top edge stays where it is.
    // General holds the "Realm data" box below the region and update controls.
    // The window's own area: the tab view with its margins, no title bar.
    static constexpr QSize kGeneralSize { 545, 365 };
    static constexpr QSize kRulesSize { 545, 422 };

    // What the "Realm data" box needs of the application: the keychain and the refresh.
    void setRealmSourceServices(RealmSourceBox::Services services) { m_realmServices = std::move(services); }
    // Opens the window on the General tab with the focus in the "Realm data" box.
    void showRealmDataBox();
    // The box, once the window is loaded (null for an interface file without one).
    RealmSourceBox *realmSourceBox() const { return m_realmBox; }

    // ---- PreferencesPanel ----
    bool isLoaded() const override { return m_updates != nullptr; }
    void updateUI() override;
    void takeControlValues() override;

    // ---- actions; the sender is ignored ----
    void showPanel(QObject *sender);
    void miscChanged(QObject *sender);
    void ok(QObject *sender);
    void revert(QObject *sender);
    void revertToDefault(QObject *sender);
    void addRule(QObject *sender);
    void removeRule(QObject *sender);
    void selectScript(QObject *sender);
    // End of the script chooser: returnCode 1 is OK, anything else changes nothing.
    void openPanelDidEnd(int returnCode, const QString &chosenFile);
    void testGrowl(QObject *sender);
    void checkUpdates(QObject *sender);
    // Runs before the tab with this label is shown (and, for the first tab, when the window closes).
    void tabViewWillSelect(const QString &label);
    void windowWillClose();

    QList<TWRules> rules() const { return m_rules; }
    void setRules(const QList<TWRules> &rules);
    QString path() const { return m_path; }
    QWidget *windowPanel() const { return m_window.get(); }
    // Whether the window is still moving to a new size.
    bool resizing() const;

    // Outlets, for tests and for whoever lays out the window.
    QComboBox *regionMenu() const { return m_regionMenu; }
    QCheckBox *updates() const { return m_updates; }
    QTabWidget *tView() const { return m_tView; }
    QWidget *rulesView() const { return m_rulesView; }
    QWidget *aRulesView() const { return m_aRulesView; }
    QComboBox *serverList() const { return m_serverList; }
    QComboBox *change() const { return m_change; }
    QComboBox *action() const { return m_action; }
    QLineEdit *aScriptOutput() const { return m_aScriptOutput; }
    QTableWidget *rulesTableView() const { return m_rulesTableView; }
    QCheckBox *startAtLogin() const { return m_startAtLoginBox; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool loadWindow();
    void connectControls();
    void connectDesktopControls();
    void fillReasonMenu();
    void refreshRulesTable();
    void copyServerList();
    void resizeWindow(QSize size, bool animate);
    void applyGeometry(const QRect &geometry);

    Preferences &m_preferences;
    PreferencesServices m_services;
    std::unique_ptr<QWidget> m_window;

    QComboBox *m_regionMenu = nullptr;
    QCheckBox *m_updates = nullptr;
    QTabWidget *m_tView = nullptr;
    QWidget *m_rulesView = nullptr;
    QWidget *m_aRulesView = nullptr;
    QComboBox *m_serverList = nullptr;
    QComboBox *m_change = nullptr;
    QComboBox *m_action = nullptr;
    QLineEdit *m_aScriptOutput = nullptr;
    QTableWidget *m_rulesTableView = nullptr;
    QPushButton *m_removeButton = nullptr;
    QCheckBox *m_startAtLoginBox = nullptr;
    StartAtLoginSwitch *m_startAtLogin = nullptr;
    RealmSourceBox::Services m_realmServices;
    RealmSourceBox *m_realmBox = nullptr;

    QList<TWRules> m_rules;
    // The server names the pop-up offers, as the server name source gave them.
    QStringList m_serverNames;
    QString m_path;
    // What updateUI put into the two controls, so a value the controls cannot show (a stored region
    // of 5, an "Update" of 2) survives a close unless the user changes that control.
    int m_filledRegion = -1;
    bool m_filledUpdate = false;
    bool m_closing = false;
    QVariantAnimation *m_resize = nullptr;
};
