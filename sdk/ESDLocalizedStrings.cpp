#include "sdk/ESDLocalizedStrings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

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

constexpr std::size_t kMaxLanguageCodeLength = 16;
constexpr std::uintmax_t kMaxLanguageFileBytes = 1024 * 1024;
const char* const kEnglish = "en";

// Windows opens a device for these names, whatever the extension.
bool IsReservedDeviceName(const std::string& name) {
  std::string upper;
  std::transform(name.begin(), name.end(), std::back_inserter(upper),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") {
    return true;
  }
  return upper.size() == 4 &&
         (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
         std::isdigit(static_cast<unsigned char>(upper[3])) != 0;
}

// The language file's path in the plug-in folder, where a bundle keeps its
// language files; empty when there is no plug-in folder.
std::filesystem::path LanguageFilePath(const std::string& language) {
  const std::string folder = ESDPaths::PluginFolder();
  if (folder.empty()) {
    return {};
  }
  // u8path keeps a UTF-8 path intact on Windows as well.
  return std::filesystem::u8path(
      ESDPaths::NativePath(ESDPaths::JoinPath(folder, language + ".json")));
}

// True for a regular file (after links) of at most the size limit. Checked
// before opening: opening a FIFO or a device could block start-up for ever.
bool IsUsableLanguageFile(const std::filesystem::path& path) {
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
    return false;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return !error && size <= kMaxLanguageFileBytes;
}

// The "Localization" object of the file, or null.
nlohmann::json ReadTable(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) {
    return nullptr;
  }
  // Read within the limit even if the file grew since it was checked.
  std::string text(kMaxLanguageFileBytes + 1, '\0');
  file.read(&text[0], static_cast<std::streamsize>(text.size()));
  if (file.gcount() > static_cast<std::streamsize>(kMaxLanguageFileBytes)) {
    return nullptr;
  }
  text.resize(static_cast<std::size_t>(file.gcount()));
  // Strict parse of the whole file: anything after the document but white
  // space raises.
  const nlohmann::json document = nlohmann::json::parse(text);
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

bool IsLanguageCode(const std::string& language) {
  if (language.empty() || language.size() > kMaxLanguageCodeLength ||
      IsReservedDeviceName(language)) {
    return false;
  }
  return std::all_of(language.begin(), language.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

void Load(const std::string& language) {
  if (gInstance != nullptr) {
    return;
  }
  auto* instance = new LocalizedStrings();
  try {
    // Anything but a language code, or a code without a usable file, means English.
    std::filesystem::path path = LanguageFilePath(IsLanguageCode(language) ? language : kEnglish);
    if (!IsUsableLanguageFile(path)) {
      path = LanguageFilePath(kEnglish);
    }
    if (IsUsableLanguageFile(path)) {
      instance->table = ReadTable(path);
    }
  } catch (...) {
    // A missing or broken language file leaves the table null: every key
    // then translates to itself. Written before the link exists, the line
    // is held until the registration is sent.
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
