/*
 * Keeps one record per context in an ordered map, with a running count of positions and one JSON
 * value of global settings beside it. Place creates or overwrites a record, and the other methods
 * look it up, change its settings or erase it. Records are handed out as copies, so changing a
 * returned Key leaves the stored one as it was.
 */
#include "tools/fakehost/KeyRegistry.h"

namespace {
constexpr int kDeckColumns = 5;
}

KeyRegistry::Key KeyRegistry::Place(const std::string& context, const std::string& action,
                                    const nlohmann::json& settings, const std::string& device) {
  std::lock_guard<std::mutex> Lock(std::mutex);
  Key& key = keys[context];
  // Null coordinates mark a record that the lookup above has just created. The seventh new key
  // (placed is 6) gets column 1, row 1.
  if (key.coordinates.is_null()) {
    key.coordinates = {{"column", placed % kDeckColumns}, {"row", placed / kDeckColumns}};
    ++placed;
  }
  key.action = action;
  key.device = device;
  key.settings = settings;
  return key;
}

bool KeyRegistry::UpdateSettings(const std::string& context, const nlohmann::json& settings) {
  std::lock_guard<std::mutex> Lock(std::mutex);
  auto it = keys.find(context);
  if (it == keys.end()) {
    return false;
  }
  it->second.settings = settings;
  return true;
}

std::optional<KeyRegistry::Key> KeyRegistry::Find(const std::string& context) const {
  std::lock_guard<std::mutex> Lock(std::mutex);
  auto it = keys.find(context);
  if (it == keys.end()) {
    return std::nullopt;
  }
  return it->second;
}

void KeyRegistry::Remove(const std::string& context) {
  std::lock_guard<std::mutex> Lock(std::mutex);
  // The count of positions is not lowered, so a key placed again after its removal gets a fresh
  // position.
  keys.erase(context);
}

std::vector<std::string> KeyRegistry::Contexts() const {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::string> contexts;
  for (const auto& key : keys) {
    contexts.push_back(key.first);
  }
  return contexts;
}

nlohmann::json KeyRegistry::GlobalSettings() const {
  std::lock_guard<std::mutex> lock(mutex);
  return globalSettings;
}

void KeyRegistry::SetGlobalSettings(const nlohmann::json& settings) {
  std::lock_guard<std::mutex> lock(mutex);
  globalSettings = settings;
}
