// The levels that hard-muting keys took to 0, by endpoint id, so that
// unmuting can give each one back with its shape: each channel's level, above
// 1 where the platform amplifies. They are kept in the plug-in's global
// settings, which the host stores, under "hardMuteLevels", one number for one
// channel, an array for more:
//   {"hardMuteLevels": {"{0.0.1.00000000}.{a}": 0.42, "alsa_input.usb": [0.8, 0.4]}}
// so that a plug-in started again still gives them back. Every change is
// written at once with the whole global settings (other members are kept as
// the host last sent them).
//
// The stored levels come with the host's answer to "getGlobalSettings". What
// the keys remember before it arrives is kept and wins over a stored level of
// the same endpoint, which is older; if anything was written before the
// answer (which replaced the host's copy), the merged levels are written back
// at once. An endpoint whose level was to be given back before then, with
// nothing remembered yet, waits: once the stored levels are there,
// TakeAwaited() names those that have one now, and the caller gives it back
// as an unmute would have.
//
//   RememberedLevels levels([&](const nlohmann::json& all) { manager.SetGlobalSettings(all); });
//   levels.Remember(id, 0.42f);               // writes {"hardMuteLevels":{id:0.42}}
//   std::optional<float> level = levels.Take(id);   // 0.42, and forgotten
//   levels.Remember(id, ChannelLevels{{0.8f, 0.4f}});   // {id:[0.8,0.4]}
//   std::optional<ChannelLevels> shape = levels.TakeChannels(id);
//
// A request that gets no answer is made again, after 2 s, then twice as long
// each time up to a minute, with a log line each time.
//
// Used on the I/O thread only, like the actions that share it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio/VolumeLevel.h"

class RememberedLevels {
 public:
  // Writes the whole global settings; called after every change.
  using Store = std::function<void(const nlohmann::json& globalSettings)>;

  // Asks the host for the global settings ("getGlobalSettings").
  using Request = std::function<void()>;

  using Duration = std::chrono::steady_clock::duration;
  // Runs the task on the I/O thread once the delay has passed, unless the
  // handle it gives is destroyed first (ESDClock::RunAfter on the link's I/O
  // context); null when there is no link to ask on.
  using Schedule = std::function<std::shared_ptr<void>(Duration, std::function<void()>)>;

  explicit RememberedLevels(Store store = nullptr, Request request = nullptr,
                            Schedule schedule = nullptr)
      : store(std::move(store)), request(std::move(request)), schedule(std::move(schedule)) {}

  // A hard-muting key is there: the stored levels are asked for, and asked
  // again while no answer comes. A plug-in without such a key never asks.
  void NeedStoredLevels();
  // The link has ended: no more asking (a waiting timer would keep the I/O
  // loop running).
  void StopAsking() { retry.reset(); }

  static constexpr std::chrono::seconds kFirstAnswerWait{2};
  static constexpr std::chrono::seconds kLongestAnswerWait{60};

  using ChannelLevels = Velquist::Audio::ChannelLevels;

  // `level` (0 to 1, one channel) was taken from `id`; it replaces an
  // earlier one.
  void Remember(const std::string& id, float level);
  // The same with the level's shape, each channel's level.
  void Remember(const std::string& id, const ChannelLevels& levels);
  // The level to give `id` back, which is forgotten; nothing when none is
  // remembered. Before the stored levels have arrived, an empty answer puts
  // `id` among the awaited ones. Take gives the loudest channel.
  std::optional<float> Take(const std::string& id);
  std::optional<ChannelLevels> TakeChannels(const std::string& id);
  // The level to give `id` back for a hold, which takes it again at its end:
  // forgotten here as Take does, but the host's copy keeps it until that end
  // (Remember or EndLoan), so that a plug-in whose link closes during the
  // hold, and cannot write, leaves it stored for the next one.
  std::optional<ChannelLevels> Lend(const std::string& id);
  // The hold that was lent `id`'s level has ended without taking it again.
  void EndLoan(const std::string& id);
  // `id`'s level is no longer to be given back (it was changed meanwhile).
  void Forget(const std::string& id);
  bool Remembers(const std::string& id) const { return levels.count(id) > 0; }
  // The level that `id` is to get back (also one lent to a running hold),
  // as its loudest channel; nothing when none is known.
  std::optional<float> Remembered(const std::string& id) const {
    for (const auto* kept : {&levels, &lent}) {
      const auto found = kept->find(id);
      if (found != kept->end()) {
        return found->second.Loudest();
      }
    }
    return std::nullopt;
  }

  // The host's global settings, the answer to "getGlobalSettings" (or a
  // later copy, whose levels are then older than the ones here and are not
  // taken). A member that is neither a level nor an array of channel levels,
  // from 0 to kHighestLevel, is left out with a line in `problems`.
  void GlobalSettingsArrived(const nlohmann::json& settings, std::vector<std::string>& problems);
  // The endpoints that waited for the stored levels and have a level
  // remembered now; empty until the stored levels are known. Each is asked
  // for once.
  std::vector<std::string> TakeAwaited();

  // The highest stored channel level that is given back: far above what a
  // server amplifies in use (PulseAudio's own slider stops at 1.53).
  static constexpr double kHighestLevel = 16.0;

 private:
  void Write();
  // Asks for the stored levels, and arms the next request.
  void Ask();

  Store store;
  Request request;
  Schedule schedule;
  std::shared_ptr<void> retry;  // while an answer is awaited
  Duration answerWait = kFirstAnswerWait;
  std::map<std::string, ChannelLevels> levels;
  // Lent to running holds: written with `levels`, never given back from here.
  std::map<std::string, ChannelLevels> lent;
  // The last global settings from the host, written back with our member.
  nlohmann::json globalSettings = nlohmann::json::object();
  bool storedLevelsKnown = false;
  // Something was written before the stored levels arrived: the host's copy
  // then lacks them until they are written back.
  bool wroteBeforeKnown = false;
  bool requested = false;
  // Asked for before the stored levels arrived, with nothing remembered.
  std::set<std::string> awaited;
};
