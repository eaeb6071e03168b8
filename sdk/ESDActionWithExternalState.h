// An action with typed settings. Each routed event's settings JSON is
// converted to TSettings; when it differs from currentSettings the new value
// is stored and SettingsDidChange(old, new) runs, then the event's hook.
// TSettings needs a default constructor, operator==, from_json and move
// assignment. It may also have a function found by argument lookup,
//   bool ConversionIsFixed(const nlohmann::json& json, const TSettings&);
// true when converting `json` gives the same value whatever the system's
// state. Then the JSON of the last conversion is kept, and an event that
// brings the same JSON again for such a conversion is not converted again: it
// would give currentSettings. Runs on the I/O thread only, so it needs no lock.
#pragma once

#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

#include "sdk/ESDAction.h"

namespace ESDSettingsConversion {

// Whether TSettings has ConversionIsFixed.
template <typename TSettings, typename = void>
struct CanTellFixed : std::false_type {};
template <typename TSettings>
struct CanTellFixed<TSettings,
                    std::void_t<decltype(ConversionIsFixed(std::declval<const nlohmann::json&>(),
                                                           std::declval<const TSettings&>()))>>
    : std::true_type {};

}  // namespace ESDSettingsConversion

template <typename TSettings>
class ESDActionWithExternalState : public ESDAction {
 public:
  using ESDAction::ESDAction;

  void DidReceiveSettings(const nlohmann::json& settings) override { UpdateSettings(settings); }
  void KeyDown(const nlohmann::json& settings) override {
    UpdateSettings(settings);
    OnKeyDown();
  }
  void KeyUp(const nlohmann::json& settings) override {
    UpdateSettings(settings);
    OnKeyUp();
  }
  void WillAppear(const nlohmann::json& settings) override {
    UpdateSettings(settings);
    OnWillAppear();
  }
  void KeyDownInMultiAction(const nlohmann::json& settings, int desiredState) override {
    UpdateSettings(settings);
    OnKeyDownInMultiAction(desiredState);
  }
  void KeyUpInMultiAction(const nlohmann::json& settings, int desiredState) override {
    UpdateSettings(settings);
    OnKeyUpInMultiAction(desiredState);
  }
  void DialRotate(const nlohmann::json& settings, int ticks, bool pressed) override {
    UpdateSettings(settings);
    OnDialRotate(ticks, pressed);
  }
  void DialDown(const nlohmann::json& settings) override {
    UpdateSettings(settings);
    OnDialDown();
  }
  void DialUp(const nlohmann::json& settings) override {
    UpdateSettings(settings);
    OnDialUp();
  }
  void TouchTap(const nlohmann::json& settings, int x, int y, bool hold) override {
    UpdateSettings(settings);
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
  void UpdateSettings(const nlohmann::json& settings) {
    constexpr bool kCanSkip = ESDSettingsConversion::CanTellFixed<TSettings>::value;
    if constexpr (kCanSkip) {
      if (hasConverted && settings == convertedJson &&
          ConversionIsFixed(settings, currentSettings)) {
        return;
      }
    }
    TSettings newSettings{};
    from_json(settings, newSettings);  // may raise; currentSettings stays as it was
    if constexpr (kCanSkip) {
      if (!hasConverted || settings != convertedJson) {
        convertedJson = settings;
      }
      hasConverted = true;
    }
    if (newSettings == currentSettings) {
      return;
    }
    TSettings oldSettings = std::move(currentSettings);
    currentSettings = std::move(newSettings);
    SettingsDidChange(oldSettings, currentSettings);
  }

  // The JSON that currentSettings was last converted from (only kept when
  // TSettings can tell a fixed conversion).
  nlohmann::json convertedJson;
  bool hasConverted = false;
};
