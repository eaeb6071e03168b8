#include "sdk/ESDLocalizedStrings.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "sdk/ESDLog.h"
#include "sdk/ESDPaths.h"

namespace {

struct LocalizedStrings {
  // The language file's "Localization" object, or null.
  nlohmann::json table;
};

// Published once by Load on the main thread before the link starts; only read
// afterwards. Never freed: the table lives as long as the process.
const LocalizedStrings* gInstance = nullptr;

// The language file "<language>.json" in the plug-in folder, where a bundle
// keeps its language files.
nlohmann::json ReadTable(const std::string& language) {
  const std::string folder = ESDPaths::PluginFolder();
  if (language.empty() || folder.empty()) {
    return nullptr;
  }
  const std::string path = ESDPaths::NativePath(ESDPaths::JoinPath(folder, language + ".json"));
  // u8path keeps a UTF-8 path intact on Windows as well.
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  if (!file.is_open()) {
    return nullptr;
  }
  // Strict parse of the whole file: anything after the document but white
  // space raises.
  const nlohmann::json document = nlohmann::json::parse(file);
  if (document.is_object()) {
    const auto localization = document.find("Localization");
    if (localization != document.end() && localization->is_object()) {
      return *localization;
    }
  }
  return nullptr;
}

}  // namespace

namespace ESDLocalizedStrings {

void Load(const std::string& language) {
  if (gInstance != nullptr) {
    return;
  }
  auto* instance = new LocalizedStrings();
  try {
    instance->table = ReadTable(language);
  } catch (...) {
    // A missing or broken language file leaves the table null: every key
    // then translates to itself. (Logged before the link's logger exists,
    // this line is dropped by design.)
    ESDLog::Write(__FILE__, "The language file could not be read; every text stays as it is");
    instance->table = nullptr;
  }
  gInstance = instance;
}

std::string Translate(const std::string& key) {
  if (gInstance == nullptr || !gInstance->table.is_object()) {
    return key;
  }
  const auto entry = gInstance->table.find(key);
  if (entry == gInstance->table.end() || !entry->is_string()) {
    return key;
  }
  return entry->get<std::string>();
}

}  // namespace ESDLocalizedStrings
