// What the host remembers about each key that it has placed: the action UUID,
// the device, the coordinates and the latest settings; and the plug-in's
// global settings. Thread-safe.
//
//   KeyRegistry keys;
//   keys.Place("k1", "com.velquist.hushkey.toggle", {{"ptt", true}});
//   keys.UpdateSettings("k1", {{"ptt", false}});
//   keys.Find("k1")->settings;  // {"ptt":false}
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

class KeyRegistry {
 public:
  struct Key {
    std::string action;
    std::string device;
    nlohmann::json settings = nlohmann::json::object();
    nlohmann::json coordinates;  // {"column":c,"row":r}
  };

  // Places a key or replaces what is known about it. A new key gets the next
  // free position on a five-column deck; a known key keeps its position.
  Key Place(const std::string& context, const std::string& action, const nlohmann::json& settings,
            const std::string& device = "dev1");
  // Stores new settings for a known key; false when the context is unknown.
  bool UpdateSettings(const std::string& context, const nlohmann::json& settings);
  std::optional<Key> Find(const std::string& context) const;
  void Remove(const std::string& context);
  // The contexts of the placed keys, e.g. {"k1", "k2"}.
  std::vector<std::string> Contexts() const;

  // The plug-in's global settings, {} until it stores some with
  // "setGlobalSettings" (or a test does, for a plug-in that ran before).
  nlohmann::json GlobalSettings() const;
  void SetGlobalSettings(const nlohmann::json& settings);

 private:
  mutable std::mutex mutex;  // guards keys, placed and globalSettings
  nlohmann::json globalSettings = nlohmann::json::object();
  std::map<std::string, Key> keys;
  int placed = 0;
};
