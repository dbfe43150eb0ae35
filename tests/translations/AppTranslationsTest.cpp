// The translators a program installs for a locale: its own language over the English plural forms,
// and Qt's own texts where they are installed.

#include "translations/AppTranslations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <ostream>

// Lets gtest print QString values as quoted text in failure messages. It is marked maybe_unused
// because only gtest's templates call it.
[[maybe_unused]] static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Removes and deletes every QTranslator child of the application before installing, so the
// previous locale's translators cannot answer for the next case.
void useOnly(const QLocale &locale)
{
    for (QTranslator *translator : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    AppTranslations::install(locale);
}

struct PluralCase {
    const char *locale;
    int n;
    const char *expected;
};

// Each case installs only its locale and then asks for the %n text. pt_BR and C have no
// translation, so they must get English with English plural forms. French treats 0 as singular.
TEST(AppTranslations, PluralFormsOfEachLanguageAndEnglishBeneathThem)
{
    const PluralCase cases[] = {
        { "de_DE", 1, "Der Feed ist älter als 1 Minute" },
        { "de_DE", 5, "Der Feed ist älter als 5 Minuten" },
        { "de_CH", 2, "Der Feed ist älter als 2 Minuten" },
        // French counts 0 as singular.
        { "fr_FR", 0, "Le flux date de plus de 0 minute" },
        { "fr_FR", 2, "Le flux date de plus de 2 minutes" },
        { "es_ES", 1, "La lista de estado tiene más de 1 minuto" },
        { "es_MX", 10, "La lista de estado tiene más de 10 minutos" },
        { "en_US", 1, "The feed is older than 1 minute" },
        { "en_GB", 10, "The feed is older than 10 minutes" },
        // No translation of this language: English, with English plurals rather than "(s)".
        { "pt_BR", 1, "The feed is older than 1 minute" },
        { "pt_BR", 3, "The feed is older than 3 minutes" },
        { "C", 3, "The feed is older than 3 minutes" },
    };
    for (const PluralCase &c : cases) {
        useOnly(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(QCoreApplication::translate("PanelStatus", "The feed is older than %n minute(s)", nullptr, c.n),
            QString::fromUtf8(c.expected))
            << c.locale << ' ' << c.n;
    }
}

// it_IT has no translation, so it gets the English text.
TEST(AppTranslations, TextsWithoutANumberInEachLanguage)
{
    const struct {
        const char *locale;
        const char *expected;
    } cases[] = {
        { "de_DE", "Beenden" },
        { "fr_FR", "Quitter" },
        { "es_ES", "Salir" },
        { "en_US", "Quit" },
        { "it_IT", "Quit" },
    };
    for (const auto &c : cases) {
        useOnly(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(QCoreApplication::translate("StatusMenu", "Quit"), QString::fromUtf8(c.expected)) << c.locale;
    }
}

TEST(AppTranslations, QtsOwnTextsWhereInstalled)
{
    const QString qtFile = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm");
    // Skips when Qt's German catalogue is not installed, since Qt's own texts would then stay
    // English.
    if (!QFileInfo::exists(qtFile))
        GTEST_SKIP() << "qt6-translations-l10n is not installed";
    useOnly(QLocale(QStringLiteral("de_DE")));
    // Qt's own context and the program's context must both answer after the same install.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    EXPECT_EQ(QCoreApplication::translate("StatusMenu", "Quit"), QStringLiteral("Beenden"));
}

} // namespace
