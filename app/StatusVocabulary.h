#pragma once

#include <QString>
#include <string_view>

// Conversions between the feed's load and type texts and their integer codes. Pure functions,
// shared by the menu, the rules and the command-line tool.
namespace StatusVocabulary {

// "Low" 1, "Medium" 2, "High" 3, every other text 4. Never 0: the down state comes from the
// status text, which the caller tests first.
int intForLoad(const QString &loadText);
// 0 "Down", 1 "Low", 2 "Medium", 3 "High", every other code "Max (Queued)".
QString stringForLoad(int load);
// "Normal" 0, "PVP"/"(PVP)" 1, "RPPVP"/"(RPPVP)" 3, every other text 2.
int intForType(const QString &typeText);
// The one-line description the menu shows as a tooltip.
QString serverDescription(const QString &typeText, const QString &loadText);
// The load code a server element stands for: 0 unless its status is exactly "Online".
int loadCode(const QString &statusText, const QString &loadText);
// The same over the texts as the document spells them in UTF-8.
int loadCode(std::string_view statusUtf8, std::string_view loadUtf8);

} // namespace StatusVocabulary
