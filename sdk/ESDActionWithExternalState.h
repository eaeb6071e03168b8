// An action with typed settings. Each routed event's settings JSON is
// converted to TSettings; when it differs from currentSettings the new value
// is stored and SettingsDidChange(old, new) runs, then the event's hook. The
// hook always runs: settings that cannot be read never drop an event (a
// dropped release would leave a push-to-talk microphone live).
//
// TSettings needs a default constructor, operator== and move assignment, and
// either of two conversions found by argument lookup:
//   void ConvertSettings(const nlohmann::json& json, TSettings& settings,
//                        std::vector<std::string>& problems);
// converts without raising, adding one line per member it could not read;
// each line is logged with the key's context and the event, once for as long
// as the key's settings JSON stays the same (an unchanged JSON would only
// repeat the same lines on every event). Without it, from_json converts; when
// that raises, one line is logged and currentSettings stays as it was.
// Optional:
//   bool ConversionIsFixed(const nlohmann::json& json, const TSettings&);
// true when converting `json` gives the same value whatever the system's
// state. Then an event that brings the same JSON again for such a conversion
// is not converted again: it would give currentSettings.
//
// An error raised by SettingsDidChange is logged too; the new settings stay
// and the event's hook runs.
//
// Runs on the I/O thread only, so it needs no lock.
#pragma once

#include <fmt/format.h>

#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "sdk/ESDAction.h"
#include "sdk/ESDLog.h"

namespace ESDSettingsConversion {

// Whether TSettings has ConversionIsFixed.
template <typename TSettings, typename = void>
struct CanTellFixed : std::false_type {};
template <typename TSettings>
struct CanTellFixed<TSettings,
                    std::void_t<decltype(ConversionIsFixed(std::declval<const nlohmann::json&>(),
                                                           std::declval<const TSettings&>()))>>
    : std::true_type {};

// Whether TSettings has ConvertSettings.
template <typename TSettings, typename = void>
struct CanReportProblems : std::false_type {};
template <typename TSettings>
struct CanReportProblems<TSettings,
                         std::void_t<decltype(ConvertSettings(
                             std::declval<const nlohmann::json&>(), std::declval<TSettings&>(),
                             std::declval<std::vector<std::string>&>()))>> : std::true_type {};

}  // namespace ESDSettingsConversion

template <typename TSettings>
class ESDActionWithExternalState : public ESDAction {
 public:
  using ESDAction::ESDAction;

  void DidReceiveSettings(const nlohmann::json& settings) override {
    UpdateSettings(settings, "didReceiveSettings");
  }
  void KeyDown(const nlohmann::json& settings) override {
    UpdateSettings(settings, "keyDown");
    OnKeyDown();
  }
  void KeyUp(const nlohmann::json& settings) override {
    UpdateSettings(settings, "keyUp");
    OnKeyUp();
  }
  void WillAppear(const nlohmann::json& settings) override {
    UpdateSettings(settings, "willAppear");
    OnWillAppear();
  }
  void KeyDownInMultiAction(const nlohmann::json& settings, int desiredState) override {
    UpdateSettings(settings, "keyDown");
    OnKeyDownInMultiAction(desiredState);
  }
  void KeyUpInMultiAction(const nlohmann::json& settings, int desiredState) override {
    UpdateSettings(settings, "keyUp");
    OnKeyUpInMultiAction(desiredState);
  }
  void DialRotate(const nlohmann::json& settings, int ticks, bool pressed) override {
    UpdateSettings(settings, "dialRotate");
    OnDialRotate(ticks, pressed);
  }
  void DialDown(const nlohmann::json& settings) override {
    UpdateSettings(settings, "dialDown");
    OnDialDown();
  }
  void DialUp(const nlohmann::json& settings) override {
    UpdateSettings(settings, "dialUp");
    OnDialUp();
  }
  void TouchTap(const nlohmann::json& settings, int x, int y, bool hold) override {
    UpdateSettings(settings, "touchTap");
    OnTouchTap(x, y, hold);
  }

  virtual void SettingsDidChange(const TSettings& oldSettings, const TSettings& newSettings) = 0;
  virtual void OnWillAppear() {}
  virtual void OnKeyDown() {}
  virtual void OnKeyUp() {}
  virtual void OnKeyDownInMultiAction(int /*desiredState*/) { OnKeyDown(); }
  virtual void OnKeyUpInMultiAction(int /*desiredState*/) { OnKeyUp(); }
  virtual void OnDialRotate(int /*ticks*/, bool /*pressed*/) {}
  virtual void OnDialDown() {}
  virtual void OnDialUp() {}
  virtual void OnTouchTap(int /*x*/, int /*y*/, bool /*hold*/) {}

 protected:
  TSettings currentSettings{};

 private:
  // Never raises: whatever goes wrong is logged and the event goes on to its
  // hook. `event` names the host event for the log.
  void UpdateSettings(const nlohmann::json& settings, const char* event) {
    TSettings newSettings{};
    try {
      if (!Convert(settings, event, newSettings)) {
        return;
      }
    } catch (const std::exception& error) {
      Log(event, fmt::format("settings not read, the key keeps its last ones: {}", error.what()));
      return;
    } catch (...) {
      Log(event, "settings not read (an unknown error), the key keeps its last ones");
      return;
    }
    if (newSettings == currentSettings) {
      return;
    }
    TSettings oldSettings = std::move(currentSettings);
    currentSettings = std::move(newSettings);
    try {
      SettingsDidChange(oldSettings, currentSettings);
    } catch (const std::exception& error) {
      Log(event, fmt::format("applying the new settings failed: {}", error.what()));
    } catch (...) {
      Log(event, "applying the new settings failed with an unknown error");
    }
  }

  // Converts `settings` into `converted`; false when it need not be, because
  // the same fixed JSON gave currentSettings. May raise only without
  // ConvertSettings.
  bool Convert(const nlohmann::json& settings, const char* event, TSettings& converted) {
    const bool sameJson = hasConverted && settings == convertedJson;
    if constexpr (ESDSettingsConversion::CanTellFixed<TSettings>::value) {
      if (sameJson && ConversionIsFixed(settings, currentSettings)) {
        return false;
      }
    }
    if constexpr (ESDSettingsConversion::CanReportProblems<TSettings>::value) {
      std::vector<std::string> problems;
      ConvertSettings(settings, converted, problems);
      if (!sameJson) {
        for (const std::string& problem : problems) {
          Log(event, problem);
        }
      }
    } else {
      from_json(settings, converted);
    }
    if (!sameJson) {
      convertedJson = settings;
      hasConverted = true;
    }
    return true;
  }

  void Log(const char* event, const std::string& message) const {
    ESDLog::Write(__FILE__, fmt::format("Settings of {} at {}: {}", GetContext(), event, message));
  }

  // The JSON that currentSettings was last converted from.
  nlohmann::json convertedJson;
  bool hasConverted = false;
};
