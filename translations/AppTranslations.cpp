#include "translations/AppTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace AppTranslations {

namespace {

bool installOne(QTranslator *translator, bool loaded)
{
    if (!loaded) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace

QStringList install(const QLocale &locale)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return {};
    QStringList found;
    // Installed first, so it is asked last: a language that has a text answers before English does.
    auto *english = new QTranslator(application);
    if (installOne(english, english->load(QStringLiteral(":/i18n/tarnwick_en.qm"))))
        found.append(english->filePath());
    // An English locale finds tarnwick_en again, which changes nothing.
    auto *own = new QTranslator(application);
    if (installOne(own, own->load(locale, QStringLiteral("tarnwick"), QStringLiteral("_"), QStringLiteral(":/i18n"))))
        found.append(own->filePath());
    auto *qt = new QTranslator(application);
    if (installOne(qt,
            qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))))
        found.append(qt->filePath());
    return found;
}

} // namespace AppTranslations
