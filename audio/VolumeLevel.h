// Reading and setting an endpoint's volume level. The mute flag is left as it
// is. Every operation throws device_not_available_error for an unknown id or a
// level the platform cannot give or take, and operation_not_supported_error
// for an endpoint without volume control.
//
// The master level is a scalar from 0 to 1 (the scale of the system's volume
// slider), for the dial. ChannelLevels keeps a level with its shape, for what
// must be given back as it was: each channel's own scalar, and above 1 where
// the platform amplifies (a PulseAudio source at 150 % reads 1.5; Windows'
// scalars stop at 1).
//
//   SetVolumeLevel(id, 0.42f);
//   float level = ReadVolumeLevel(id);               // 0.42
//   ChannelLevels shape = ReadChannelLevels(id);     // {0.8, 0.4} for 80 %/40 %
//   SetChannelLevels(id, shape);                     // 80 %/40 % again
#pragma once

#include <string>
#include <vector>

namespace Velquist::Audio {

float ReadVolumeLevel(const std::string& id);
// A level outside 0..1 is clamped to it.
void SetVolumeLevel(const std::string& id, float level);

// An endpoint's level channel by channel, in the platform's channel order.
struct ChannelLevels {
  std::vector<float> channels;

  // The loudest channel; 0 for none.
  float Loudest() const;
  bool operator==(const ChannelLevels& other) const { return channels == other.channels; }
  bool operator!=(const ChannelLevels& other) const { return !(*this == other); }
};

ChannelLevels ReadChannelLevels(const std::string& id);
// Sets each channel to its level. Levels of another channel count than the
// endpoint's now (a level stored as one number, a device that changed) set the
// master level to their loudest channel instead, clamped to 0..1.
void SetChannelLevels(const std::string& id, const ChannelLevels& levels);

}  // namespace Velquist::Audio
