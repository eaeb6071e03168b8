#include "Sources/holds/RememberedLevels.h"

#include <fmt/format.h>

#include <cmath>

namespace {

constexpr const char* kMember = "hardMuteLevels";

}  // namespace

void RememberedLevels::Remember(const std::string& id, float level) {
  awaited.erase(id);  // this level is newer than any stored one
  levels[id] = level;
  Write();
}

void RememberedLevels::NeedStoredLevels() {
  if (requested || !request) {
    return;
  }
  requested = true;
  request();
}

std::optional<float> RememberedLevels::Take(const std::string& id) {
  const auto found = levels.find(id);
  if (found == levels.end()) {
    if (!storedLevelsKnown) {
      awaited.insert(id);
    }
    return std::nullopt;
  }
  const float level = found->second;
  levels.erase(found);
  Write();
  return level;
}

void RememberedLevels::Forget(const std::string& id) {
  awaited.erase(id);
  if (levels.erase(id) > 0) {
    Write();
  }
}

void RememberedLevels::GlobalSettingsArrived(const nlohmann::json& settings,
                                             std::vector<std::string>& problems) {
  globalSettings = settings.is_object() ? settings : nlohmann::json::object();
  if (storedLevelsKnown) {
    return;  // the levels here are newer than the host's copy
  }
  storedLevelsKnown = true;
  const auto stored = globalSettings.find(kMember);
  if (stored == globalSettings.end()) {
    return;
  }
  if (!stored->is_object()) {
    problems.push_back(fmt::format("\"{}\" is a {} (expected an object); no level is given back",
                                   kMember, stored->type_name()));
    return;
  }
  for (const auto& [id, level] : stored->items()) {
    const bool usable = level.is_number() && level.get<double>() >= 0.0 &&
                        level.get<double>() <= 1.0 && !std::isnan(level.get<double>());
    if (!usable) {
      problems.push_back(
          fmt::format("the stored level of '{}' is {} (expected 0 to 1); it is not "
                      "given back",
                      id, level.dump()));
      continue;
    }
    // One remembered since the start is newer.
    levels.emplace(id, level.get<float>());
  }
}

std::vector<std::string> RememberedLevels::TakeAwaited() {
  std::vector<std::string> ids;
  if (!storedLevelsKnown) {
    return ids;
  }
  for (const std::string& id : awaited) {
    if (levels.count(id) > 0) {
      ids.push_back(id);
    }
  }
  awaited.clear();
  return ids;
}

void RememberedLevels::Write() const {
  if (!store) {
    return;
  }
  nlohmann::json all = globalSettings;
  nlohmann::json stored = nlohmann::json::object();
  for (const auto& [id, level] : levels) {
    // 0.42f as 0.42, not as the float's exact 0.41999998688697815.
    stored[id] = std::round(static_cast<double>(level) * 1e6) / 1e6;
  }
  all[kMember] = std::move(stored);
  store(all);
}
