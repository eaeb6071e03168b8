/*
 * Holds endpoint levels in two maps, `levels` for what an unmute may take and `lent` for what a
 * running hold has borrowed, and moves an id between them. A change to what the two hold together
 * goes out through Write as one whole settings object. Until GlobalSettingsArrived has merged the
 * host's copy, a lookup that finds nothing leaves its id in `awaited`, which TakeAwaited later
 * empties. NeedStoredLevels starts the asking once, and Ask re-arms itself until the answer or
 * StopAsking drops the timer handle.
 */
#include "Sources/holds/RememberedLevels.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "sdk/ESDLog.h"

namespace {

constexpr const char* kMember = "hardMuteLevels";

// Compared as a double before anything is narrowed to float, so 1e300 is refused here and not
// converted out of range.
bool UsableLevel(const nlohmann::json& level) {
  if (!level.is_number()) {
    return false;
  }
  const double value = level.get<double>();
  return value >= 0.0 && value <= RememberedLevels::kHighestLevel;  // false for NaN
}

// A stored level as its channels: one number (as every earlier version
// wrote) or a non-empty array of numbers; nothing for anything else.
std::optional<Velquist::Audio::ChannelLevels> StoredChannels(const nlohmann::json& stored) {
  Velquist::Audio::ChannelLevels levels;
  if (UsableLevel(stored)) {
    levels.channels.push_back(stored.get<float>());
    return levels;
  }
  if (!stored.is_array() || stored.empty()) {
    return std::nullopt;
  }
  // One bad element refuses the whole array: skipping it would move the later levels to other
  // channels.
  for (const nlohmann::json& channel : stored) {
    if (!UsableLevel(channel)) {
      return std::nullopt;
    }
    levels.channels.push_back(channel.get<float>());
  }
  return levels;
}

// 0.42f as 0.42, not as the float's exact 0.41999998688697815; a millionth
// is far finer than any server's volume step.
double Rounded(float level) { return std::round(static_cast<double>(level) * 1e6) / 1e6; }

nlohmann::json StoredForm(const Velquist::Audio::ChannelLevels& levels) {
  if (levels.channels.size() == 1) {
    return Rounded(levels.channels.front());
  }
  nlohmann::json channels = nlohmann::json::array();
  for (const float level : levels.channels) {
    channels.push_back(Rounded(level));
  }
  return channels;
}

}  // namespace

void RememberedLevels::Remember(const std::string& id, float level) {
  Remember(id, ChannelLevels{{level}});
}

void RememberedLevels::Remember(const std::string& id, const ChannelLevels& channels) {
  awaited.erase(id);  // this level is newer than any stored one
  // An old level left in `lent` would be written again once Take had removed the new one.
  lent.erase(id);
  levels[id] = channels;
  Write();
}

std::optional<RememberedLevels::ChannelLevels> RememberedLevels::Lend(const std::string& id) {
  const auto found = levels.find(id);
  if (found == levels.end()) {
    if (!storedLevelsKnown) {
      awaited.insert(id);
    }
    return std::nullopt;
  }
  ChannelLevels channels = found->second;
  // The copy above comes first, because this move empties the entry before it is erased.
  lent[id] = std::move(found->second);
  levels.erase(found);
  return channels;  // nothing to write: the host's copy is as it was
}

void RememberedLevels::EndLoan(const std::string& id) {
  // An id that was not lent, or whose loan Remember has already ended, causes no write.
  if (lent.erase(id) > 0) {
    Write();
  }
}

void RememberedLevels::NeedStoredLevels() {
  // `requested` is never reset, so many hard-muting keys share one chain of requests.
  if (requested || !request) {
    return;
  }
  requested = true;
  Ask();
}

void RememberedLevels::Ask() {
  request();
  if (!schedule) {
    return;
  }
  // Runs on the I/O thread; cancelled by the answer or the link's end.
  retry = schedule(answerWait, [this] {
    ESDLog::Write(
        __FILE__,
        fmt::format("No answer to \"getGlobalSettings\" in {} s: the levels "
                    "that hard mutes took are not known yet; asking again",
                    std::chrono::duration_cast<std::chrono::seconds>(answerWait).count()));
    // The waits run 2, 4, 8, 16, 32 and then 60 s, as 64 is cut to the cap. Doubling after the log
    // line lets that line name the wait that just ended.
    answerWait = std::min<Duration>(answerWait * 2, kLongestAnswerWait);
    Ask();
  });
}

std::optional<float> RememberedLevels::Take(const std::string& id) {
  const auto channels = TakeChannels(id);
  if (!channels) {
    return std::nullopt;
  }
  // The entry is gone with all its channels: {0.8, 0.4} answers 0.8, and the 0.4 cannot be asked
  // for afterwards.
  return channels->Loudest();
}

std::optional<RememberedLevels::ChannelLevels> RememberedLevels::TakeChannels(
    const std::string& id) {
  const auto found = levels.find(id);
  if (found == levels.end()) {
    if (!storedLevelsKnown) {
      awaited.insert(id);
    }
    return std::nullopt;
  }
  ChannelLevels channels = std::move(found->second);
  levels.erase(found);
  Write();
  return channels;
}

void RememberedLevels::Forget(const std::string& id) {
  awaited.erase(id);
  // Erased in a statement of its own: inside the `||` below, a hit in `levels` would skip the
  // erase in `lent`.
  const bool lentOut = lent.erase(id) > 0;
  if (levels.erase(id) > 0 || lentOut) {
    Write();
  }
}

void RememberedLevels::GlobalSettingsArrived(const nlohmann::json& settings,
                                             std::vector<std::string>& problems) {
  // Replaced even by a later copy, so that the next Write carries the host's latest other members.
  // Anything but an object becomes {}, which the lookup and Write rely on.
  globalSettings = settings.is_object() ? settings : nlohmann::json::object();
  retry.reset();
  if (storedLevelsKnown) {
    return;  // the levels here are newer than the host's copy
  }
  storedLevelsKnown = true;
  const auto stored = globalSettings.find(kMember);
  if (stored != globalSettings.end() && !stored->is_object()) {
    problems.push_back(fmt::format("\"{}\" is a {} (expected an object); no level is given back",
                                   kMember, stored->type_name()));
  } else if (stored != globalSettings.end()) {
    for (const auto& [id, level] : stored->items()) {
      const auto channels = StoredChannels(level);
      if (!channels) {
        problems.push_back(
            fmt::format("the stored level of '{}' is {} (expected 0 to {}, or an array of such "
                        "levels per channel); it is not given back",
                        id, level.dump(), kHighestLevel));
        continue;
      }
      // One remembered since the start is newer.
      levels.emplace(id, *channels);
    }
  }
  // Reached once at most, since later answers return above; the flag therefore needs no reset.
  if (wroteBeforeKnown) {
    Write();  // the earlier write replaced the host's copy with what was here then
  }
}

std::vector<std::string> RememberedLevels::TakeAwaited() {
  std::vector<std::string> ids;
  if (!storedLevelsKnown) {
    return ids;
  }
  for (const std::string& id : awaited) {
    if (levels.count(id) > 0) {
      ids.push_back(id);
    }
  }
  // Ids without a level are dropped as well, because no stored level can arrive for them any more.
  awaited.clear();
  return ids;
}

void RememberedLevels::Write() {
  if (!store) {
    return;
  }
  wroteBeforeKnown = wroteBeforeKnown || !storedLevelsKnown;
  nlohmann::json all = globalSettings;
  nlohmann::json stored = nlohmann::json::object();
  for (const auto& [id, channels] : lent) {
    stored[id] = StoredForm(channels);
  }
  // Comes after the loans, so an id in both maps is stored with its level from `levels`.
  for (const auto& [id, channels] : levels) {
    stored[id] = StoredForm(channels);
  }
  all[kMember] = std::move(stored);
  store(all);
}
