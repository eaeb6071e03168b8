#include "Sources/actions/DialAction.h"

#include <algorithm>
#include <cstdint>

#include "Sources/actions/DialStrip.h"
#include "audio/AudioDevices.h"
#include "audio/VolumeLevel.h"
#include "sdk/ESDLocalizedStrings.h"

using namespace Velquist::Audio;

namespace {

// The endpoint's short name ("Headset Microphone"): its endpoint name, else
// its display name; "" for an id that no endpoint has.
std::string ShortNameOf(const std::string& id) {
  for (const AudioDeviceDirection direction :
       {AudioDeviceDirection::Input, AudioDeviceDirection::Output}) {
    const AudioDeviceMap devices = ListAudioDevices(direction);
    const auto found = devices.find(id);
    if (found != devices.end()) {
      return found->second.endpointName.empty() ? found->second.displayName
                                                : found->second.endpointName;
    }
  }
  return std::string();
}

}  // namespace

void DialAction::WillAppear(const nlohmann::json& settings) {
  HUSHKEY_CHECK_THREAD(ioThread);
  SetFeedbackLayout(kDialLayout);
  const std::string flip = ESDLocalizedStrings::Translate("Mute or unmute");
  SetTriggerDescription(flip, ESDLocalizedStrings::Translate("Level"), flip);
  appeared = false;
  try {
    BaseMuteAction::WillAppear(settings);
  } catch (...) {
    // Settings of the wrong type, or an endpoint that cannot be bound: later
    // changes still show on the strip.
    appeared = true;
    throw;
  }
}

// A dial that had disappeared binds again first (its endpoint may be gone by
// now, which alerts).
void DialAction::OnWillAppear() {
  HUSHKEY_CHECK_THREAD(ioThread);
  appeared = true;
  AlertOnDeviceError([this] { BaseMuteAction::OnWillAppear(); });
  ShowUnavailableStrip();
}

void DialAction::ShowUnavailableFace() {
  HUSHKEY_CHECK_THREAD(ioThread);
  unavailableStripPending = true;
  ShowUnavailableStrip();
}

// The next state shown fills the strip again.
void DialAction::ShowOwnFace() {
  HUSHKEY_CHECK_THREAD(ioThread);
  unavailableStripPending = false;
}

void DialAction::ShowUnavailableStrip() {
  if (!appeared || !unavailableStripPending) {
    return;
  }
  unavailableStripPending = false;
  SetFeedback(DialUnavailableFeedback(title));
}

void DialAction::ShowEndpointState() {
  HUSHKEY_CHECK_THREAD(ioThread);
  const std::string id = GetRealDeviceId();
  VolumeState state;
  state.isMuted = ReadEndpointMuted(id);
  state.level = ReadVolumeLevel(id);
  title = ShortNameOf(id);
  VolumeStateDidChange(state);
}

void DialAction::MuteStateDidChange(bool isMuted) {
  HUSHKEY_CHECK_THREAD(ioThread);
  shown.isMuted = isMuted;
  ShowStrip();
}

void DialAction::VolumeStateDidChange(const VolumeState& state) {
  HUSHKEY_CHECK_THREAD(ioThread);
  shown = state;
  ShowStrip();
}

void DialAction::ShowStrip() {
  if (appeared) {
    SetFeedback(DialStripFeedback(title, shown));
  }
}

void DialAction::OnDialRotate(int ticks, bool /*pressed*/) {
  HUSHKEY_CHECK_THREAD(ioThread);
  AlertOnDeviceError([this, ticks] { Turn(ticks); });
}

// The strip shows the new level when the endpoint's notification reports it,
// so a turn that the endpoint did not take shows nothing new.
void DialAction::Turn(int ticks) {
  const std::string id = GetRealDeviceId();
  const int before = LevelPercent(ReadVolumeLevel(id));
  const int64_t wanted = before + static_cast<int64_t>(ticks) * currentSettings.step;
  const int after = static_cast<int>(std::clamp<int64_t>(wanted, 0, 100));
  if (after != before) {
    SetVolumeLevel(id, static_cast<float>(after) / 100.0f);
  }
}

void DialAction::OnDialDown() {
  HUSHKEY_CHECK_THREAD(ioThread);
  pressed = true;
}

void DialAction::OnDialUp() {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (!pressed) {
    return;
  }
  pressed = false;
  AlertOnDeviceError([this] { DoAction(); });
}

void DialAction::OnTouchTap(int /*x*/, int /*y*/, bool /*hold*/) {
  HUSHKEY_CHECK_THREAD(ioThread);
  AlertOnDeviceError([this] { DoAction(); });
}

void DialAction::DoAction() {
  HUSHKEY_CHECK_THREAD(ioThread);
  const std::string id = GetRealDeviceId();
  ChangeEndpoint(id, !ReadEndpointMuted(id));
}
