// The process-wide table of localized texts, loaded once at start from
// "<language>.json" in the plug-in folder (its "Localization" object). Only a
// language code names a file, and only a regular file of at most 1 MiB is
// read; otherwise "en.json" is.
//
//   ESDLocalizedStrings::Load("de");
//   ESDLocalizedStrings::Translate("Mute");  // the German text, or "Mute"
#pragma once

#include <string>

namespace ESDLocalizedStrings {

// True for 1 to 16 ASCII letters, digits, "_" and "-", other than a name that
// Windows reserves for a device ("COM1", "aux").
bool IsLanguageCode(const std::string& language);
// Creates the table for `language` unless one exists; later calls do nothing.
void Load(const std::string& language);
// The localized text for `key`, or a copy of `key`.
std::string Translate(const std::string& key);

}  // namespace ESDLocalizedStrings
