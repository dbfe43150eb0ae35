#pragma once

#include "core/Load.h"

#include <QString>
#include <string_view>

// Conversions between the feed's load and type texts and their codes. Pure functions, shared by
// the menu, the rules and the command-line tool.
namespace StatusVocabulary {

// "Low", "Medium" and "High" their own codes, every other text Queued. Never Down: that comes from the
// status text, which the caller tests first.
Load::Code intForLoad(const QString &loadText);
// Down "Down", Low "Low", Medium "Medium", High "High", every other code "Max (Queued)".
QString stringForLoad(Load::Code load);
// The same load as the user reads it, in the user's language; stringForLoad stays the feed's word,
// which scripts and the history compare.
QString displayLoad(Load::Code load);
// "Normal" 0, "PVP"/"(PVP)" 1, "RPPVP"/"(RPPVP)" 3, every other text 2.
int intForType(const QString &typeText);
// The one-line description the menu shows as a tooltip.
QString serverDescription(const QString &typeText, const QString &loadText);
// The load code a server element stands for: Down unless its status is exactly "Online".
Load::Code loadCode(const QString &statusText, const QString &loadText);
// The same over the texts as the document spells them in UTF-8.
Load::Code loadCode(std::string_view statusUtf8, std::string_view loadUtf8);

} // namespace StatusVocabulary
