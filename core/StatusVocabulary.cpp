/*
 * Translates between the feed's load and type texts and their codes. intForLoad and the UTF-8
 * loadCode both use the kLoadTexts table. Matching is exact and case-sensitive, so "low" counts as
 * Queued. stringForLoad returns the untranslated feed word, while displayLoad returns the
 * translated word for the user.
 */
#include "core/StatusVocabulary.h"

#include "protocol/FeedFormat.h"

#include <QCoreApplication>

#include <array>
#include <utility>

namespace {

// The load texts with a code of their own; every other text of a server that is up means queued.
constexpr std::array<std::pair<std::string_view, Load::Code>, 3> kLoadTexts = { {
    { "Low", Load::Low },
    { "Medium", Load::Medium },
    { "High", Load::High },
} };
constexpr std::string_view kOnline = FeedFormat::kOnline;

} // namespace

namespace StatusVocabulary {

Load::Code intForLoad(const QString &loadText)
{
    // The table is walked as Latin-1 views, so the comparison needs no conversion of the table
    // texts.
    for (const auto &[text, code] : kLoadTexts) {
        if (loadText == QLatin1String(text.data(), qsizetype(text.size())))
            return code;
    }
    return Load::Queued;
}

QString stringForLoad(Load::Code load)
{
    switch (load) {
    // Down through High each have a word. Every other value, Queued included, falls to "Max
    // (Queued)".
    case Load::Down:
        return QStringLiteral("Down");
    case Load::Low:
        return QStringLiteral("Low");
    case Load::Medium:
        return QStringLiteral("Medium");
    case Load::High:
        return QStringLiteral("High");
    default:
        return QStringLiteral("Max (Queued)");
    }
}

QString displayLoad(Load::Code load)
{
    switch (load) {
    case Load::Down:
        return QCoreApplication::translate("StatusVocabulary", "Down");
    case Load::Low:
        return QCoreApplication::translate("StatusVocabulary", "Low");
    case Load::Medium:
        return QCoreApplication::translate("StatusVocabulary", "Medium");
    case Load::High:
        return QCoreApplication::translate("StatusVocabulary", "High");
    default:
        return QCoreApplication::translate("StatusVocabulary", "Max (Queued)");
    }
}

int intForType(const QString &typeText)
{
    // Both the bare and the bracketed spellings count. Any other text, such as "RP" or "", gives
    // 2.
    if (typeText == QLatin1String("Normal"))
        return 0;
    if (typeText == QLatin1String("(PVP)") || typeText == QLatin1String("PVP"))
        return 1;
    if (typeText == QLatin1String("(RPPVP)") || typeText == QLatin1String("RPPVP"))
        return 3;
    return 2;
}

QString serverDescription(const QString &typeText, const QString &loadText)
{
    // Placeholders are filled by position, so a "%1" inside a feed text is never expanded.
    return QCoreApplication::translate(
        "StatusVocabulary", "%1 Server with a %2 Population", "server type from the feed, load")
        .arg(typeText, loadText);
}

Load::Code loadCode(const QString &statusText, const QString &loadText)
{
    // Offline servers are Down before their load text is read. Online ones go through intForLoad.
    return statusText == QLatin1String(kOnline.data(), qsizetype(kOnline.size())) ? intForLoad(loadText) : Load::Down;
}

Load::Code loadCode(std::string_view statusUtf8, std::string_view loadUtf8)
{
    // Compares raw bytes without decoding, so it gives the same answers as the QString overload
    // for the same texts.
    if (statusUtf8 != kOnline)
        return Load::Down;
    for (const auto &[text, code] : kLoadTexts) {
        if (loadUtf8 == text)
            return code;
    }
    return Load::Queued;
}

} // namespace StatusVocabulary
