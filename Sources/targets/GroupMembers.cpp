/*
 * Expands target ids into a snapshot of connected endpoints, and tells whether a default change
 * can make that snapshot outdated. Nothing is kept between calls, so callers expand again after a
 * change.
 */
#include "Sources/targets/GroupMembers.h"

#include <set>

#include "Sources/targets/SpecialDeviceIds.h"
#include "audio/AudioDevices.h"

using namespace Velquist::Audio;

namespace {

bool IsActive(const std::string& id) {
  try {
    // A role that no endpoint holds maps to "", which stops here before any device lookup.
    return !id.empty() && QueryDeviceStatus(id) == AudioDeviceStatus::Connected;
  } catch (const device_error&) {
    return false;  // no such endpoint (any more)
  }
}

}  // namespace

std::vector<std::string> ActiveGroupMembers(const std::vector<std::string>& targetIds) {
  // A default's special id and the same endpoint's concrete id collapse into one member.
  std::set<std::string> members;
  for (const std::string& target : targetIds) {
    if (target == SpecialDeviceIds::AllInputs) {
      for (const auto& [id, device] : ListAudioDevices(AudioDeviceDirection::Input)) {
        // The listing includes disabled and unplugged endpoints too.
        if (device.state == AudioDeviceStatus::Connected) {
          members.insert(id);
        }
      }
      // MapSpecialDeviceId would return AllInputs unchanged, to be looked up as an endpoint id.
      continue;
    }
    const std::string id = MapSpecialDeviceId(target);
    if (IsActive(id)) {
      members.insert(id);
    }
  }
  return {members.begin(), members.end()};
}

bool GroupFollowsADefault(const std::vector<std::string>& targetIds) {
  for (const std::string& target : targetIds) {
    // AllInputs is absent because its members depend on endpoint states, not on defaults.
    for (const std::string* special :
         {&SpecialDeviceIds::DefaultInput, &SpecialDeviceIds::DefaultOutput,
          &SpecialDeviceIds::CommunicationsInput, &SpecialDeviceIds::CommunicationsOutput}) {
      if (target == *special) {
        return true;
      }
    }
  }
  return false;
}
