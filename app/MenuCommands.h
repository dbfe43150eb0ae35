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

signals:
    // The game was started from the menu or by an alert.
    void gameLaunched();

private:
    StatusRefresh &m_refresh;
};
