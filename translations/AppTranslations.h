#pragma once

#include <QLocale>
#include <QStringList>

// The translators of one program: its own texts in the language of the given locale (by default
// the system's: LANGUAGE, LC_ALL, LC_MESSAGES, LANG), the English plural forms beneath them, and
// Qt's own texts (standard buttons, dialogs) where Debian's qt6-translations-l10n is installed.
namespace AppTranslations {

// Installs them into the running application, which owns them from then on. Answers the
// translation files that were found, for the log and for tests.
QStringList install(const QLocale &locale = QLocale::system());

} // namespace AppTranslations
