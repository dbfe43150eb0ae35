// The status menu and the preferences window of a German desktop (LANG=de_DE.UTF-8, set by main
// before the application starts, with the translations installed the way the programs install
// them): no English word shows outside the data of the feed. With TARNWICK_SCREENSHOT_DIR set, both
// are also saved as pictures. French and Spanish menus are read the same way, and the preferences
// window of every language is checked for texts its layout cuts off.

#include "app/PreferencesWindow.h"
#include "app/TWController.h"
#include "core/Preferences.h"
#include "platform/UserDefaults.h"
#include "protocol/FeedDate.h"
#include "tests/fakes/FakeAlertPresenter.h"
#include "tests/fakes/FeedDocument.h"
#include "translations/AppTranslations.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>
#include <memory>
#include <ostream>

[[maybe_unused]] static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kUpdated = QStringLiteral("Fri, 4 Dec 2026 14:03:00 +0000");

// Two realm groups as a European feed names them; every name and type here is data.
const QList<FeedRealm> kRealms = {
    { QStringLiteral("Deutsch"),
        { { QStringLiteral("Aegwynn"), QStringLiteral("PVP"), QStringLiteral("High") },
            { QStringLiteral("Blackhand"), QStringLiteral("Normal"), QStringLiteral("Low") },
            { QStringLiteral("Die Aldor"), QStringLiteral("RP"), QStringLiteral("Medium"),
                QStringLiteral("Offline") } } },
    { QStringLiteral("English"),
        { { QStringLiteral("Argent Dawn"), QStringLiteral("RP"), QStringLiteral("Full") },
            { QStringLiteral("Stormrage"), QStringLiteral("Normal"), QStringLiteral("Medium") } } },
};

QStringList words(const QString &text)
{
    static const QRegularExpression notALetter(QStringLiteral("[^\\p{L}]+"));
    QStringList out = text.split(notALetter, Qt::SkipEmptyParts);
    out.removeIf([](const QString &word) { return word.size() < 2; });
    return out;
}

// Every word of a language's translations: what a text in it may contain, "Server" and "Feed"
// included, which German uses as English does.
QSet<QString> translatedWords(const QString &language)
{
    QFile file(QStringLiteral(TARNWICK_TS_DIR "/tarnwick_%1.ts").arg(language));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    QSet<QString> out;
    QXmlStreamReader reader(&file);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("translation") || reader.name() == QLatin1String("numerusform")) {
            for (const QString &word : words(reader.readElementText(QXmlStreamReader::IncludeChildElements)))
                out.insert(word);
        }
    }
    return out;
}

// The feed's own texts: realm and group names and types as they come, the time in its fixed
// English form, and the load texts the feed uses that are not the load words of the program.
QSet<QString> dataWords()
{
    QSet<QString> out;
    for (const FeedRealm &realm : kRealms) {
        for (const QString &word : words(realm.timezone))
            out.insert(word);
        for (const FeedServer &server : realm.servers) {
            for (const QString &word : words(server.name + QLatin1Char(' ') + server.type))
                out.insert(word);
        }
    }
    const std::optional<QDateTime> updated = FeedDate::parseUpdated(kUpdated);
    EXPECT_TRUE(updated.has_value());
    for (const QString &word : words(updated ? FeedDate::formatForMenu(*updated) : QString()))
        out.insert(word);
    out.insert(QStringLiteral("Full"));
    return out;
}

void collectMenu(const QMenu *menu, QStringList &texts)
{
    for (const QAction *item : menu->actions()) {
        if (item->isSeparator())
            continue;
        texts << item->text() << item->toolTip();
        if (item->menu())
            collectMenu(item->menu(), texts);
    }
}

void collectWidgets(const QWidget *window, QStringList &texts)
{
    QList<const QWidget *> widgets { window };
    for (const QWidget *child : window->findChildren<QWidget *>())
        widgets.append(child);
    for (const QWidget *widget : widgets) {
        texts << widget->windowTitle() << widget->toolTip();
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            texts << label->text();
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            texts << button->text();
        if (const auto *line = qobject_cast<const QLineEdit *>(widget))
            texts << line->placeholderText();
        if (const auto *box = qobject_cast<const QComboBox *>(widget)) {
            for (int i = 0; i < box->count(); ++i)
                texts << box->itemText(i);
        }
        if (const auto *tabs = qobject_cast<const QTabWidget *>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i) << tabs->tabToolTip(i);
        }
        if (const auto *table = qobject_cast<const QTableWidget *>(widget)) {
            for (int column = 0; column < table->columnCount(); ++column) {
                if (const QTableWidgetItem *header = table->horizontalHeaderItem(column))
                    texts << header->text();
            }
            // The rows hold the rule's server (data), its reason and its action.
            for (int row = 0; row < table->rowCount(); ++row) {
                for (int column = 1; column < table->columnCount(); ++column) {
                    if (const QTableWidgetItem *cell = table->item(row, column))
                        texts << cell->text();
                }
            }
        }
    }
}

// Labels and buttons whose text does not fit: a longer translation in a layout made for English.
QStringList cutOff(const QWidget *window)
{
    QStringList out;
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisible())
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            if (label->text().isEmpty())
                continue;
            const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                                : label->sizeHint().width() <= label->width();
            if (!fits)
                out << label->text();
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
            if (!button->text().isEmpty() && button->sizeHint().width() > button->width())
                out << button->text();
        }
    }
    return out;
}

// "text: word" for each word that is neither of the language nor data.
QStringList englishIn(const QStringList &texts, const QString &language = QStringLiteral("de"))
{
    const QSet<QString> allowed = translatedWords(language) + dataWords();
    QStringList found;
    for (const QString &text : texts) {
        for (const QString &word : words(text)) {
            if (!allowed.contains(word))
                found << text + QStringLiteral(": ") + word;
        }
    }
    found.removeDuplicates();
    return found;
}

void removeTranslators()
{
    for (QTranslator *translator : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

void saveScreenshot(const QImage &image, const QString &name)
{
    const QString directory = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (directory.isEmpty())
        return;
    EXPECT_TRUE(image.save(QDir(directory).filePath(name))) << name.toStdString();
}

// The menu with one realm group open beside it, as the player sees it after a click.
QImage menuPicture(QMenu *menu, QMenu *group)
{
    menu->popup(QPoint(0, 0));
    group->popup(QPoint(menu->sizeHint().width(), 0));
    const QPixmap left = menu->grab();
    const QPixmap right = group->grab();
    QImage out(left.width() + right.width(), std::max(left.height(), right.height()), QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.drawPixmap(0, 0, left);
    painter.drawPixmap(left.width(), 0, right);
    painter.end();
    group->hide();
    menu->hide();
    return out;
}

class GermanUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        removeTranslators();
        // What main does: the language of the environment main set up.
        const QStringList installed = AppTranslations::install();
        ASSERT_TRUE(installed.contains(QStringLiteral(":/i18n/tarnwick_de.qm"))) << installed.join(u' ').toStdString();

        m_store = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("tarnwick.plist")));
        m_preferences = std::make_unique<Preferences>(*m_store);
        Preferences::setSharedInstance(m_preferences.get());
        UserDefaults::standard().setObject(QStringLiteral("defaultServer"), QStringLiteral("Aegwynn"));
        UserDefaults::standard().setObject(QStringLiteral("favorites"), QStringList { QStringLiteral("Blackhand") });
        m_controller = std::make_unique<TWController>();
        m_controller->setAlertPresenter(&m_alerts);
        m_controller->statusMenu().createStatusItem();
    }

    void TearDown() override
    {
        m_window.reset();
        m_controller.reset();
        Preferences::setSharedInstance(nullptr);
        m_preferences.reset();
        UserDefaults::standard().remove(QStringLiteral("defaultServer"));
        UserDefaults::standard().remove(QStringLiteral("favorites"));
        removeTranslators();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_store;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<TWController> m_controller;
    std::unique_ptr<PreferencesWindow> m_window;
    FakeAlertPresenter m_alerts;
};

TEST_F(GermanUi, MenuAndPreferencesShowNoEnglishOutsideTheFeedsData)
{
    QStringList texts;
    // Before the first feed: the not-available line and the tray's tooltip.
    m_controller->statusMenu().showNotYetAvailable();
    collectMenu(m_controller->statusMenu().menu(), texts);
    texts << m_controller->statusMenu().statusItem()->toolTip();

    m_controller->refresh().refreshWith(feedXml(kRealms, kUpdated));
    // A second reading changes loads, so the tooltips of changed servers are written again.
    QList<FeedRealm> changed = kRealms;
    changed[0].servers[0].load = QStringLiteral("Low");
    changed[0].servers[1].load = QStringLiteral("Max (Queued)");
    changed[1].servers[1].status = QStringLiteral("Offline");
    m_controller->refresh().refreshWith(feedXml(changed, kUpdated));

    QMenu *menu = m_controller->statusMenu().menu();
    collectMenu(menu, texts);
    texts << m_controller->statusMenu().statusItem()->toolTip();
    // The command items are there, and in German.
    ASSERT_TRUE(StatusMenu::itemWithTitle(menu, QStringLiteral("Beenden")));
    ASSERT_TRUE(StatusMenu::itemWithTitle(menu, QStringLiteral("Einstellungen …")));

    TWController *controller = m_controller.get();
    m_window = std::make_unique<PreferencesWindow>(*m_preferences,
        PreferencesServices { controller, &controller->ruleAlerts(), &controller->updateChecks(), &m_alerts });
    m_window->showPanel(nullptr);
    ASSERT_TRUE(m_window->isLoaded());
    QWidget *window = m_window->windowPanel();
    collectWidgets(window, texts);
    EXPECT_EQ(cutOff(window), QStringList());
    const QImage general = window->grab().toImage();

    auto *tabs = window->findChild<QTabWidget *>();
    ASSERT_TRUE(tabs);
    tabs->setCurrentIndex(1);
    auto *action = window->findChild<QComboBox *>(QStringLiteral("action"));
    ASSERT_TRUE(action);
    // A rule of each action that needs no script, so the table shows its reason and action texts.
    for (int code : { 0, 1, 3, 4 }) {
        action->setCurrentIndex(code);
        m_window->addRule(nullptr);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->resizing(), 5000);
    collectWidgets(window, texts);
    EXPECT_EQ(cutOff(window), QStringList());
    const QImage rules = window->grab().toImage();

    texts.removeAll(QString());
    EXPECT_GT(texts.size(), 40);
    EXPECT_EQ(englishIn(texts), QStringList());

    QMenu *group = StatusMenu::itemWithTitle(menu, QStringLiteral("Deutsch"))->menu();
    ASSERT_TRUE(group);
    saveScreenshot(menuPicture(menu, group), QStringLiteral("menu-de.png"));
    saveScreenshot(general, QStringLiteral("preferences-de.png"));
    saveScreenshot(rules, QStringLiteral("preferences-rules-de.png"));
}

// The same application set up for the other languages.
class OtherLanguagesUi : public GermanUi { };

// French and Spanish menus read the same way: every word one of the language's or the feed's.
TEST_F(OtherLanguagesUi, FrenchAndSpanishMenusShowTheirOwnWords)
{
    for (const char *name : { "fr_FR", "es_ES" }) {
        removeTranslators();
        AppTranslations::install(QLocale(QString::fromLatin1(name)));
        m_controller = std::make_unique<TWController>();
        m_controller->statusMenu().createStatusItem();
        m_controller->refresh().refreshWith(feedXml(kRealms, kUpdated));
        QStringList texts;
        collectMenu(m_controller->statusMenu().menu(), texts);
        texts << m_controller->statusMenu().statusItem()->toolTip();
        texts.removeAll(QString());
        EXPECT_EQ(englishIn(texts, QString::fromLatin1(name).left(2)), QStringList()) << name;
    }
}

// The layout is made for English; every translation must fit it as well.
TEST_F(OtherLanguagesUi, EveryLanguageFitsThePreferencesWindow)
{
    TWController *controller = m_controller.get();
    m_controller->refresh().refreshWith(feedXml(kRealms, kUpdated));
    for (const char *name : { "en_US", "de_DE", "fr_FR", "es_ES" }) {
        removeTranslators();
        AppTranslations::install(QLocale(QString::fromLatin1(name)));
        // The window takes its texts when it is loaded, so each language gets a window of its own.
        m_window = std::make_unique<PreferencesWindow>(*m_preferences,
            PreferencesServices { controller, &controller->ruleAlerts(), &controller->updateChecks(), &m_alerts });
        m_window->showPanel(nullptr);
        ASSERT_TRUE(m_window->isLoaded());
        QWidget *window = m_window->windowPanel();
        auto *tabs = window->findChild<QTabWidget *>();
        ASSERT_TRUE(tabs);
        EXPECT_EQ(cutOff(window), QStringList()) << name;
        tabs->setCurrentIndex(1);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->resizing(), 5000);
        EXPECT_EQ(cutOff(window), QStringList()) << name;
        m_window.reset();
    }
}

// The check above finds English, and does not pass because it reads nothing: the same menu in
// English is full of it.
TEST_F(GermanUi, TheSameMenuWithoutTranslationsIsFoundEnglish)
{
    removeTranslators();
    m_controller->refresh().refreshWith(feedXml(kRealms, kUpdated));
    QStringList texts;
    collectMenu(m_controller->statusMenu().menu(), texts);
    const QStringList found = englishIn(texts);
    EXPECT_TRUE(found.contains(QStringLiteral("Quit: Quit"))) << found.join(u'\n').toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("World of Warcraft Website: Website")) || found.size() > 5);
}

} // namespace
