// The process-wide table of localized texts, loaded once at start from
// "<language>.json" in the plug-in folder (its "Localization" object).
//
//   ESDLocalizedStrings::Load("de");
//   ESDLocalizedStrings::Translate("Mute");  // the German text, or "Mute"
#pragma once

#include <string>

namespace ESDLocalizedStrings {

// Creates the table for `language` unless one exists; later calls do nothing.
void Load(const std::string& language);
// The localized text for `key`, or a copy of `key`.
std::string Translate(const std::string& key);

}  // namespace ESDLocalizedStrings
