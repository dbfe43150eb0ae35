#include "StatusVocabulary.h"

#include <array>
#include <utility>

namespace {

// The load texts with a code of their own; every other text of a server that is up means queued.
constexpr std::array<std::pair<std::string_view, int>, 3> kLoadTexts = { {
    { "Low", 1 },
    { "Medium", 2 },
    { "High", 3 },
} };
constexpr int kQueuedLoad = 4;
constexpr std::string_view kOnline = "Online";

} // namespace

namespace StatusVocabulary {

int intForLoad(const QString &loadText)
{
    for (const auto &[text, code] : kLoadTexts) {
        if (loadText == QLatin1String(text.data(), qsizetype(text.size())))
            return code;
    }
    return kQueuedLoad;
}

QString stringForLoad(int load)
{
    switch (load) {
    case 0:
        return QStringLiteral("Down");
    case 1:
        return QStringLiteral("Low");
    case 2:
        return QStringLiteral("Medium");
    case 3:
        return QStringLiteral("High");
    default:
        return QStringLiteral("Max (Queued)");
    }
}

int intForType(const QString &typeText)
{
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
    return QStringLiteral("%1 Server with a %2 Population").arg(typeText, loadText);
}

int loadCode(const QString &statusText, const QString &loadText)
{
    return statusText == QLatin1String(kOnline.data(), qsizetype(kOnline.size())) ? intForLoad(loadText) : 0;
}

int loadCode(std::string_view statusUtf8, std::string_view loadUtf8)
{
    if (statusUtf8 != kOnline)
        return 0;
    for (const auto &[text, code] : kLoadTexts) {
        if (loadUtf8 == text)
            return code;
    }
    return kQueuedLoad;
}

} // namespace StatusVocabulary
