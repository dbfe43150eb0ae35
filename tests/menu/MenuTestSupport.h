#pragma once

#include "app/TWController.h"
#include "tests/fakes/FeedDocument.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

class QAction;
class QIcon;
class QMenu;

// One entry per top-level item: "-" for a separator, otherwise the title as the user reads it.
QStringList labelsOf(const QMenu *menu);
// The item at a top-level position, or the server item in a group's submenu.
QAction *topItem(const TWController &controller, qsizetype position);
QAction *serverItem(const TWController &controller, const QString &group, const QString &server);
// The image an item or the status item shows, as the identity of a shared image.
qint64 imageOf(const QAction *item);
qint64 statusImageOf(const TWController &controller);

// Each test starts with no stored favourites and no default server, and a controller whose
// status item and empty menu exist, as after start-up before the first feed arrives.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Destroys the controller and makes a new one, as a restart of the application would.
    void restart();
    void parse(
        const QList<FeedRealm> &realms, const QString &updated = QStringLiteral("Fri, 4 Dec 2026 14:03:00 +0000"));
    QStringList labels() const { return labelsOf(m_controller->statusMenu().menu()); }
    void setStored(const QString &key, const QVariant &value);
    QVariant stored(const QString &key) const;

    std::unique_ptr<TWController> m_controller;
};
