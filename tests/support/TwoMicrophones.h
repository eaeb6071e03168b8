// Two active capture endpoints on the simulated audio system, for tests of
// what the actions read from it and write to it:
//   void SetUp() override { TwoMicrophones::Reset(); }
//   SimAudio::System().SetVolume(TwoMicrophones::kMic, 0.42f);
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

#include <string>

#include "simaudio/SimulatedAudioSystem.h"

namespace TwoMicrophones {

inline const std::string kMic = "{0.0.1.00000000}.{mic}";          // named "Microphone"
inline const std::string kHeadset = "{0.0.1.00000000}.{headset}";  // named "Headset"

// Empties the simulator and adds the two, live at full level, in that order.
inline void Reset() {
  auto& system = SimAudio::System();
  system.Reset();
  system.AddEndpoint({kMic, eCapture, DEVICE_STATE_ACTIVE, "Microphone", {}, {}});
  system.AddEndpoint({kHeadset, eCapture, DEVICE_STATE_ACTIVE, "Headset", {}, {}});
}

}  // namespace TwoMicrophones
