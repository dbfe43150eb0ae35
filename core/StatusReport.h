#pragma once

#include "core/FeedReaderDelegate.h"
#include "core/Load.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class FeedReader;

// What one feed says, grouped the way the status menu groups it, and its text forms for the
// terminal. Collects the reader's reports while a parse runs; needs no widgets.
class StatusReport : public FeedReaderDelegate {
public:
    struct Server {
        QString name;
        QString group;
        QString typeText;
        Load::Code load = Load::Down;
    };
    struct Group {
        QString name;
        std::vector<Server> servers;
    };

    // Takes the final load of each server from the reader's list (a server named twice in one
    // document ends with the load of its last occurrence).
    void finish(FeedReader &reader);

    const std::vector<Group> &groups() const { return m_groups; }
    std::optional<QDateTime> updated() const { return m_updated; }
    bool sawFeed() const { return m_sawFeed; }
    const Server *find(const QString &name) const;

    // "Updated <time>" as the menu's second item reads, in the computer's time zone.
    QString updatedLine() const;
    // Every group with its servers, one server per line: name, load text, type text.
    QString listing() const;
    // One line for one server: "<name>: <load> (<type>), <group>, Updated <time>".
    static QString serverLine(const Server &server, const QString &updatedLine);

    void feedStarted(const std::optional<QDateTime> &updated) override;
    void realmStarted(const QString &groupName) override;
    void serverAdded(const QString &name, bool online, const QString &loadText, const QString &typeText) override;
    void serverChanged(const QString &name, Load::Code load, Load::Code previousLoad, const QString &typeText) override;
    void feedEnded() override;

private:
    Group *groupNamed(const QString &name);

    std::vector<Group> m_groups;
    QString m_currentGroup;
    std::optional<QDateTime> m_updated;
    bool m_sawFeed = false;
};
