#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

#include "platform/KeyedArchive.h"

// One alert rule: when the named server's load changes in the way of `reason`, do `action`.
// A plain value; lists of rules are stored under "Rules" as a keyed archive.
class TWRules {
public:
    // Reason codes are positions in the reason pop-up; 1 and 6 are its dividers.
    enum Reason {
        ChangesLoad = 0,
        ChangesToLight = 2,
        ChangesToMedium = 3,
        ChangesToHeavy = 4,
        BecomesQueued = 5,
        ComesOnline = 7,
        GoesOffline = 8,
    };
    enum Action {
        DisplayAlert = 0,
        PlaySound = 1,
        RunScript = 2,
        LaunchGame = 3,
        Notify = 4,
    };

    // A blank record: no server, reason and action -1.
    TWRules() = default;
    TWRules(const QString &serverName, int reason, int action);
    TWRules(const QString &serverName, int reason, int action, const QString &pathToScript);

    QString serverName() const { return m_serverName; }
    void setServerName(const QString &serverName) { m_serverName = serverName; }
    int reasons() const { return m_reason; }
    void setReason(int reason) { m_reason = reason; }
    int action() const { return m_action; }
    void setAction(int action) { m_action = action; }
    // A URL string (a file URL from the script chooser); empty for every action but the script.
    QString pathToScript() const { return m_pathToScript; }
    void setPathToScript(const QString &pathToScript) { m_pathToScript = pathToScript; }

    // Display texts; a null string where the code has none.
    QString stringForReason() const;
    QString stringForAction() const;
    static QString stringForReason(int reason);

    bool operator==(const TWRules &other) const = default;

    static const QString kClassName;

    KeyedArchive::Object encodeWithCoder() const;
    // nullopt when the object is not a rule or a key holds a value of the wrong kind.
    static std::optional<TWRules> initWithCoder(const KeyedArchive::Object &coder);

    // The stored form of a rule list: a keyed archive whose root object is the list.
    static QByteArray archivedDataWithRules(const QList<TWRules> &rules);
    // nullopt when the data is not a keyed archive of a list of rules; *error then says why.
    static std::optional<QList<TWRules>> rulesFromArchive(const QByteArray &data, QString *error = nullptr);

private:
    QString m_serverName;
    int m_reason = -1;
    int m_action = -1;
    QString m_pathToScript;
};

Q_DECLARE_METATYPE(TWRules)
Q_DECLARE_METATYPE(QList<TWRules>)
