#include "Sources/holds/HardMute.h"

#include <fmt/format.h>

#include "audio/MuteControl.h"
#include "audio/VolumeLevel.h"
#include "sdk/ESDLog.h"

using namespace Velquist::Audio;

bool TakeLevel(RememberedLevels& levels, const std::string& id) {
  const ChannelLevels level = ReadChannelLevels(id);
  if (level.Loudest() <= 0.0f) {
    return false;
  }
  SetVolumeLevel(id, 0.0f);
  // Remembered once the endpoint has taken it: a level that could not be
  // taken is not given back over a level chosen later.
  levels.Remember(id, level);
  return true;
}

namespace {

bool GiveOrLendLevelBack(RememberedLevels& levels, const std::string& id, bool lend) {
  if (ReadVolumeLevel(id) > 0.0f) {
    levels.Forget(id);  // changed meanwhile: that choice stands
    return false;
  }
  const auto level = lend ? levels.Lend(id) : levels.TakeChannels(id);
  if (!level) {
    return false;
  }
  try {
    SetChannelLevels(id, *level);
  } catch (...) {
    levels.Remember(id, *level);  // kept for the next unmute
    throw;
  }
  return true;
}

}  // namespace

bool GiveLevelBack(RememberedLevels& levels, const std::string& id) {
  return GiveOrLendLevelBack(levels, id, /*lend=*/false);
}

bool LendLevelBack(RememberedLevels& levels, const std::string& id) {
  return GiveOrLendLevelBack(levels, id, /*lend=*/true);
}

void GiveAwaitedLevelsBack(RememberedLevels& levels) {
  for (const std::string& id : levels.TakeAwaited()) {
    try {
      if (ReadMuteState(id)) {
        continue;  // muted again meanwhile: the level waits for the next unmute
      }
      ESDLog::Write(__FILE__, GiveLevelBack(levels, id)
                                  ? fmt::format("Device '{}' got back the level that a hard mute "
                                                "took, now that the stored levels are known",
                                                id)
                                  : fmt::format("Device '{}' keeps its level: it was changed "
                                                "while the stored levels were not known",
                                                id));
    } catch (const device_error& error) {
      ESDLog::Write(__FILE__,
                    fmt::format("Device '{}' did not get back the level that a hard mute took ({})",
                                id, error.Description()));
    }
  }
}
