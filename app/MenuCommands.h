#pragma once

#include <QObject>
#include <QString>
#include <functional>

class StatusRefresh;

// What the command items of the status menu do: launch the game, open web pages, refresh, open the
// preferences and friends windows, quit.
class MenuCommands : public QObject {
    Q_OBJECT

public:
    explicit MenuCommands(StatusRefresh &refresh, QObject *parent = nullptr);

    // Starts the game, or brings the running one to the front (where the desktop allows it; where
    // not, a notification says so).
    void launchWoW(QObject *sender);
    void wowdc(QObject *sender);
    void fws(QObject *sender);
    void fwb(QObject *sender);
    void refresh(QObject *sender);
    void quit(QObject *sender);
    // Where "World of Warcraft Website" leads for a region value.
    static QString gameWebsite(int region);

    // "Preferences..." and "Friends..." call these when set.
    std::function<void()> showPreferencesPanel;
    std::function<void()> showFriendsPanel;
    // Posts a desktop notification (title, text); the launch command says through it that the
    // running game could not be brought to the front.
    std::function<void(const QString &title, const QString &text)> notify;

signals:
    // The game was started from the menu or by an alert.
    void gameLaunched();

private:
    void showRunningGame();

    StatusRefresh &m_refresh;
};
