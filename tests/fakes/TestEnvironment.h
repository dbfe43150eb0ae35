#pragma once

#include <QString>
#include <QTemporaryDir>

// Points HOME and every XDG base folder at a fresh temporary folder, so no test touches the
// real user's settings, keyring, trash or logs. Create it before anything reads those paths
// (for example at the top of main()).
class TestEnvironment {
public:
    TestEnvironment();
    QString root() const { return m_dir.path(); }
    QString configHome() const;
    QString dataHome() const;
    QString stateHome() const;

private:
    QTemporaryDir m_dir;
};
