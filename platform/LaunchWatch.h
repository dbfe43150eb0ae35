#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>

class QSocketNotifier;

// Tells when one of a few programs is started, without polling: an inotify watch for opens on
// each program file (starting a program opens its file). The game runs under Wine, so the Wine
// loaders of the usual installations are the programs watched by default; a start of any of them
// may be the game's.
//
// Files that are replaced (a package upgrade) or appear later (a runner installed) are picked up
// by refresh(), which looks again at most once per refreshSpacing unless a watch was lost.
class LaunchWatch : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::minutes refreshSpacing { 10 };

    explicit LaunchWatch(QObject *parent = nullptr);
    ~LaunchWatch() override;

    // Watches these files (globs allowed in folder parts, as wineLoaders() gives them). False when
    // inotify is not available; then nothing is reported and the caller polls.
    bool watch(const QStringList &patterns);
    void stop();
    // Re-adds the watches when one was lost or refreshSpacing has passed since the last look.
    void refresh();
    // How many files are watched now.
    qsizetype watchedCount() const { return m_watched; }

    // The Wine loaders of the distribution's packages, /opt builds, Lutris, Bottles and Heroic (also
    // as Flatpaks), and Steam's Proton in every Steam library and compatibilitytools.d (native and
    // Flatpak Steam), below home, dataHome (XDG_DATA_HOME) and configHome (XDG_CONFIG_HOME).
    static QStringList wineLoaders(const QString &home, const QString &dataHome, const QString &configHome);
    static QStringList wineLoaders(const QString &home, const QString &dataHome);
    static QStringList wineLoaders();
    // The library folders a Steam libraryfolders.vdf lists (absolute paths only); none when it
    // cannot be read.
    static QStringList steamLibraries(const QString &libraryFoldersVdf);

signals:
    void started();

private:
    void rearm();
    void readEvents();

    QStringList m_patterns;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    qsizetype m_watched = 0;
    bool m_lost = false;
    qint64 m_lastLook = 0;
};
