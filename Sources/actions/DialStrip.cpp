/*
 * Builds the touch strip's payloads, with the value text and the indicator both taken from one
 * LevelPercent result.
 */
#include "Sources/actions/DialStrip.h"

#include <algorithm>
#include <cmath>

#include "Sources/actions/UnavailableKeyImage.h"
#include "Sources/plugin/EmbeddedArt.h"
#include "sdk/ESDLocalizedStrings.h"

int LevelPercent(float level) {
  // Checked first because clamp lets NaN through and lround has no specified result for it.
  if (std::isnan(level)) {
    return 0;
  }
  // Rounds instead of truncating, so 0.426 gives 43; DialAction::Turn counts its steps from this
  // number.
  return static_cast<int>(std::lround(std::clamp(level, 0.0f, 1.0f) * 100.0f));
}

nlohmann::json DialStripFeedback(const std::string& title,
                                 const Velquist::Audio::VolumeState& state) {
  const int percent = LevelPercent(state.level);
  return nlohmann::json{
      {"title", title},
      {"value",
       state.isMuted ? ESDLocalizedStrings::Translate("Muted") : std::to_string(percent) + " %"},
      {"indicator", percent},
      {"icon", EmbeddedArt::PngDataUri(state.isMuted ? "dial-muted" : "dial-live")},
  };
}

nlohmann::json DialUnavailableFeedback(const std::string& title) {
  return nlohmann::json{
      {"title", title},
      {"value", "\u2014"},
      {"indicator", 0},
      {"icon", UnavailableKeyImage()},
  };
}
