// The levels that hard-muting keys took to 0, by endpoint id, so that
// unmuting can give each one back. They are kept in the plug-in's global
// settings, which the host stores, under "hardMuteLevels":
//   {"hardMuteLevels": {"{0.0.1.00000000}.{a}": 0.42}}
// so that a plug-in started again still gives them back. Every change is
// written at once with the whole global settings (other members are kept as
// the host last sent them).
//
// The stored levels come with the host's answer to "getGlobalSettings". What
// the keys remember before it arrives is kept and wins over a stored level of
// the same endpoint, which is older. An endpoint whose level was to be given
// back before then, with nothing remembered yet, waits: once the stored
// levels are there, TakeAwaited() names those that have one now, and the
// caller gives it back as an unmute would have.
//
//   RememberedLevels levels([&](const nlohmann::json& all) { manager.SetGlobalSettings(all); });
//   levels.Remember(id, 0.42f);               // writes {"hardMuteLevels":{id:0.42}}
//   std::optional<float> level = levels.Take(id);   // 0.42, and forgotten
//
// Used on the I/O thread only, like the actions that share it.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class RememberedLevels {
 public:
  // Writes the whole global settings; called after every change.
  using Store = std::function<void(const nlohmann::json& globalSettings)>;

  // Asks the host for the global settings ("getGlobalSettings").
  using Request = std::function<void()>;

  explicit RememberedLevels(Store store = nullptr, Request request = nullptr)
      : store(std::move(store)), request(std::move(request)) {}

  // A hard-muting key is there: the stored levels are asked for, once. A
  // plug-in without such a key never asks.
  void NeedStoredLevels();

  // `level` (0 to 1) was taken from `id`; it replaces an earlier one.
  void Remember(const std::string& id, float level);
  // The level to give `id` back, which is forgotten; nothing when none is
  // remembered. Before the stored levels have arrived, an empty answer puts
  // `id` among the awaited ones.
  std::optional<float> Take(const std::string& id);
  // `id`'s level is no longer to be given back (it was changed meanwhile).
  void Forget(const std::string& id);
  bool Remembers(const std::string& id) const { return levels.count(id) > 0; }
  std::optional<float> Remembered(const std::string& id) const {
    const auto found = levels.find(id);
    return found != levels.end() ? std::optional<float>(found->second) : std::nullopt;
  }

  // The host's global settings, the answer to "getGlobalSettings" (or a
  // later copy, whose levels are then older than the ones here and are not
  // taken). A member that is not a level from 0 to 1 is left out with a line
  // in `problems`.
  void GlobalSettingsArrived(const nlohmann::json& settings, std::vector<std::string>& problems);
  bool StoredLevelsKnown() const { return storedLevelsKnown; }
  // The endpoints that waited for the stored levels and have a level
  // remembered now; empty until the stored levels are known. Each is asked
  // for once.
  std::vector<std::string> TakeAwaited();

 private:
  void Write() const;

  Store store;
  Request request;
  std::map<std::string, float> levels;
  // The last global settings from the host, written back with our member.
  nlohmann::json globalSettings = nlohmann::json::object();
  bool storedLevelsKnown = false;
  bool requested = false;
  // Asked for before the stored levels arrived, with nothing remembered.
  std::set<std::string> awaited;
};
