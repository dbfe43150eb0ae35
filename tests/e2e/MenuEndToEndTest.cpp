// The real application against the reference server, read and clicked through its dbusmenu the
// way a desktop panel does.

#include "tests/e2e/E2eHarness.h"
#include "tests/fakes/FeedDocument.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Two realms whose region names arrive in mixed case and come back title-cased in the menu. The
// escaped apostrophe in "Aman&apos;Thul" must come out as "Aman'Thul". The five servers cover five
// distinct load/state pairs (Medium, Low, High, Full, and one Offline), which the icon checks
// below rely on.
QList<FeedRealm> firstFeed()
{
    return {
        { QStringLiteral("united states"),
            { { QStringLiteral("Aegwynn"), QStringLiteral("PVP"), QStringLiteral("Medium"), QStringLiteral("Online") },
                { QStringLiteral("Argent Dawn"), QStringLiteral("RP"), QStringLiteral("Low"),
                    QStringLiteral("Online") },
                { QStringLiteral("Alleria"), QStringLiteral("Normal"), QStringLiteral("High"),
                    QStringLiteral("Online") } } },
        { QStringLiteral("OCEANIC"),
            { { QStringLiteral("Aman&apos;Thul"), QStringLiteral("PVP"), QStringLiteral("Full"),
                  QStringLiteral("Online") },
                { QStringLiteral("Barthilas"), QStringLiteral("PVP"), QStringLiteral("High"),
                    QStringLiteral("Offline") } } }
    };
}

// The fixed tail of every top-level layout, in the form childLabels() gives it, with "-" at each
// separator as the expected lists in this file show.
const QStringList kCommandLabels { QStringLiteral("-"), QStringLiteral("Launch World of Warcraft"),
    QStringLiteral("World of Warcraft Website"), QStringLiteral("-"), QStringLiteral("Preferences..."),
    QStringLiteral("Friends..."), QStringLiteral("-"), QStringLiteral("Refresh"), QStringLiteral("Ferrowind Software"),
    QStringLiteral("Ferrowind Blog"), QStringLiteral("-"), QStringLiteral("Quit") };

// Writes one line per visible child: its id, its label (or "-" for a separator), then markers for
// disabled, submenu contents and a present icon. For example, a disabled item with id 7 labelled
// "X" reads "  [7] X (disabled)". It is used only in failure messages and traces, so a failing
// check shows the whole layout.
QString describe(const DBusMenuNode &menu)
{
    QString out;
    for (const DBusMenuNode &item : menu.visibleChildren()) {
        // The five placeholders are filled in order, and an absent marker is an empty string, so a
        // plain enabled item without a submenu or icon ends right after its label.
        out += QStringLiteral("  [%1] %2%3%4%5\n")
                   .arg(item.id)
                   .arg(item.isSeparator ? QStringLiteral("-") : item.label)
                   .arg(item.enabled ? QString() : QStringLiteral(" (disabled)"))
                   .arg(item.hasSubmenu ? QStringLiteral(" > ") + item.childLabels().join(QStringLiteral(", "))
                                        : QString())
                   .arg(item.iconData.isEmpty() ? QString() : QStringLiteral(" [icon]"));
    }
    return out;
}

// Adds nothing: m_session and its setup come from TarnwickSessionTest.
class MenuEndToEnd : public TarnwickSessionTest { };

} // namespace

TEST_F(MenuEndToEnd, MenuLayoutFavouritesAndRefresh)
{
    QString error;
    // The feed is written before the server starts, so the first fetch already sees it. Its
    // timestamp comes back reformatted as item 1.
    ASSERT_TRUE(m_session.writeFeed(
        QStringLiteral("us"), feedXml(firstFeed(), QStringLiteral("Fri, 4 Dec 2026 14:03:00 +0000"))));
    ASSERT_TRUE(m_session.startServer(&error)) << error.toStdString();
    ASSERT_TRUE(m_session.writeSettings());
    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();
    // The same reader is used for every read and click below, so all of them go through the one
    // menu object the application exported.
    const DBusMenuReader reader = m_session.menu();

    // ---- the first build ----
    const auto built = reader.waitForLayout(
        [](const DBusMenuNode &m) {
            // Before the first build the commands stand under a not-available line.
            return m.find(QStringLiteral("Quit")) && m.find(QStringLiteral("Currently Playing As..."));
        },
        60000);
    // On timeout the message shows the last layout read, or "(none)" when no layout was ever read.
    ASSERT_TRUE(built) << "the menu never got its command items; last layout:\n"
                       << (reader.layout() ? describe(*reader.layout()).toStdString() : std::string("(none)"));
    // Attaches the built layout to every later failure in this test body.
    SCOPED_TRACE(describe(*built).toStdString());

    // Positions 0 and 1 are the header (the default server's label with two trailing spaces, then
    // the update time). Position 3 is the favourite between separators. Positions 5 to 7 head
    // submenus, with the region names title-cased.
    const QStringList expectedTop
        = QStringList { QStringLiteral("Argent Dawn  "), QStringLiteral("Updated Fri, Dec 4, 2026 02:03 PM"),
              QStringLiteral("-"), QStringLiteral("Argent Dawn"), QStringLiteral("-"),
              QStringLiteral("Currently Playing As..."), QStringLiteral("United States"), QStringLiteral("Oceanic") }
        + kCommandLabels;
    ASSERT_EQ(built->childLabels(), expectedTop);

    const QList<DBusMenuNode> top = built->visibleChildren();
    // Separators are skipped because their flags are not checked. Every other item from index 2 on
    // must be enabled, so items 0 and 1 are disabled header lines. Only indices 5, 6 and 7 carry
    // submenus, so the command tail from index 8 has none.
    for (int i = 0; i < top.size(); ++i) {
        if (top[i].isSeparator)
            continue;
        EXPECT_EQ(top[i].enabled, i > 1) << top[i].label.toStdString();
        EXPECT_EQ(top[i].hasSubmenu, i >= 5 && i <= 7) << top[i].label.toStdString();
    }
    // The header's first line carries no image, unlike the favourite and server items.
    EXPECT_TRUE(top[0].iconData.isEmpty());

    const DBusMenuNode *unitedStates = built->find(QStringLiteral("United States"));
    const DBusMenuNode *oceanic = built->find(QStringLiteral("Oceanic"));
    ASSERT_TRUE(unitedStates && oceanic);
    EXPECT_EQ(unitedStates->childLabels(),
        (QStringList { QStringLiteral("Aegwynn"), QStringLiteral("Argent Dawn"), QStringLiteral("Alleria") }));
    EXPECT_EQ(oceanic->childLabels(), (QStringList { QStringLiteral("Aman'Thul"), QStringLiteral("Barthilas") }));
    // Every server item, including the Offline one, is enabled and has an image.
    for (const DBusMenuNode *group : { unitedStates, oceanic }) {
        for (const DBusMenuNode &server : group->children) {
            EXPECT_TRUE(server.enabled) << server.label.toStdString();
            EXPECT_FALSE(server.iconData.isEmpty()) << server.label.toStdString();
        }
    }
    // Five loads, five different images: Medium, Low, High, queued, down.
    const QByteArray medium = unitedStates->find(QStringLiteral("Aegwynn"))->iconData;
    // Alleria's High image is kept so that, after the refresh, Aegwynn's new High image can be
    // compared to it.
    const QByteArray high = unitedStates->find(QStringLiteral("Alleria"))->iconData;
    const QList<QByteArray> loads { medium, unitedStates->find(QStringLiteral("Argent Dawn"))->iconData, high,
        oceanic->find(QStringLiteral("Aman'Thul"))->iconData, oceanic->find(QStringLiteral("Barthilas"))->iconData };
    // Five images give ten pairs, and each pair must differ, so every load and state shown here
    // maps to its own image.
    for (int i = 0; i < loads.size(); ++i) {
        for (int j = i + 1; j < loads.size(); ++j)
            EXPECT_NE(loads[i], loads[j]) << "loads " << i << " and " << j << " share an image";
    }
    // The favourite item copies its server item's image.
    EXPECT_EQ(top[3].iconData, unitedStates->find(QStringLiteral("Argent Dawn"))->iconData);

    // ---- choosing a server item makes it a favourite at position 3 ----
    ASSERT_TRUE(reader.click(unitedStates->find(QStringLiteral("Aegwynn"))->id, &error)) << error.toStdString();
    // The size check keeps the index safe while the layout is still being rebuilt.
    const auto favourite = reader.waitForLayout(
        [](const DBusMenuNode &m) {
            const QStringList labels = m.childLabels();
            return labels.size() > 5 && labels[3] == QLatin1String("Aegwynn");
        },
        15000);
    ASSERT_TRUE(favourite) << describe(*reader.layout()).toStdString();
    // The new favourite goes in at index 3 and pushes the older one to index 4, so the slice from
    // 2 reads separator, Aegwynn, Argent Dawn, separator.
    EXPECT_EQ(favourite->childLabels().mid(2, 4),
        (QStringList {
            QStringLiteral("-"), QStringLiteral("Aegwynn"), QStringLiteral("Argent Dawn"), QStringLiteral("-") }));
    // The new favourite copies Aegwynn's Medium image.
    EXPECT_EQ(favourite->visibleChildren()[3].iconData, medium);
    // The stored list keeps the older favourite first and appends the new one, while the menu
    // shows the newest first.
    EXPECT_EQ(m_session.settings().value(QStringLiteral("favorites")).toStringList(),
        (QStringList { QStringLiteral("Argent Dawn"), QStringLiteral("Aegwynn") }));

    // ---- choosing the favourite item makes it the default server ----
    ASSERT_TRUE(reader.click(favourite->visibleChildren()[3].id, &error)) << error.toStdString();
    // The header's first label becomes the new default's name with the same two trailing spaces,
    // so waiting on item 0 alone is enough.
    const auto defaulted = reader.waitForLayout(
        [](const DBusMenuNode &m) { return m.childLabels().value(0) == QLatin1String("Aegwynn  "); }, 15000);
    ASSERT_TRUE(defaulted) << describe(*reader.layout()).toStdString();
    EXPECT_EQ(m_session.settings().value(QStringLiteral("defaultServer")).toString(), QStringLiteral("Aegwynn"));

    // ---- a changed feed, then "Refresh" ----
    QList<FeedRealm> changed = firstFeed();
    // Aegwynn goes from Medium to High, and a fourth United States server is added. The feed's
    // timestamp moves on two minutes, so item 1 changes.
    changed[0].servers[0].load = QStringLiteral("High");
    changed[0].servers.append(
        { QStringLiteral("Azjol-Nerub"), QStringLiteral("Normal"), QStringLiteral("Low"), QStringLiteral("Online") });
    ASSERT_TRUE(
        m_session.writeFeed(QStringLiteral("us"), feedXml(changed, QStringLiteral("Fri, 4 Dec 2026 14:05:00 +0000"))));
    // Taken from the layout after the default changed, so the expected top differs from it only in
    // item 1.
    const QStringList before = defaulted->childLabels();
    ASSERT_TRUE(reader.click(defaulted->find(QStringLiteral("Refresh"))->id, &error)) << error.toStdString();

    // Waits for both the new timestamp and the fourth server, so the checks below run on the fully
    // refreshed layout.
    const auto refreshed = reader.waitForLayout(
        [](const DBusMenuNode &m) {
            const DBusMenuNode *group = m.find(QStringLiteral("United States"));
            return m.childLabels().value(1) == QLatin1String("Updated Fri, Dec 4, 2026 02:05 PM") && group
                && group->children.size() == 4;
        },
        20000);
    ASSERT_TRUE(refreshed) << describe(*reader.layout()).toStdString();
    QStringList expectedAfter = before;
    expectedAfter[1] = QStringLiteral("Updated Fri, Dec 4, 2026 02:05 PM");
    EXPECT_EQ(refreshed->childLabels(), expectedAfter) << "a refresh retitles item 1 and nothing else at the top";
    const DBusMenuNode *group = refreshed->find(QStringLiteral("United States"));
    EXPECT_EQ(group->childLabels().last(), QStringLiteral("Azjol-Nerub"));
    const QByteArray aegwynnNow = group->find(QStringLiteral("Aegwynn"))->iconData;
    // Compared with Alleria's image from the first build: the same load gives the same image.
    EXPECT_EQ(aegwynnNow, high) << "Aegwynn went from Medium to High";
    // Index 3 is still Aegwynn, so its icon must change along with the server item's.
    EXPECT_EQ(refreshed->visibleChildren()[3].iconData, aegwynnNow) << "the favourite item follows its server";

    // ---- "Quit" ends the application through its normal path ----
    ASSERT_TRUE(reader.click(refreshed->find(QStringLiteral("Quit"))->id, &error)) << error.toStdString();
    // An exit code of 0 within 30 s shows that Quit ended the application normally.
    const auto exitCode = m_session.tarnwick()->waitForExit(30000);
    ASSERT_TRUE(exitCode.has_value()) << "tarnwick still runs after Quit";
    EXPECT_EQ(*exitCode, 0);
}
