/*
 * Takes the records an earlier run left and replays each one: an endpoint gets its mute flag and
 * perhaps its level, an app session only its flag. The two helpers answer true when a record is
 * finished with and false when its target is absent. An absent target and a device_error both put
 * the record back into the journal, which is written once after the loop.
 */
#include "Sources/plugin/LeftHolds.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/AppSessions.h"
#include "audio/AudioDeviceTypes.h"
#include "audio/MuteControl.h"
#include "audio/VolumeLevel.h"
#include "sdk/ESDLog.h"

using namespace Velquist::Audio;

namespace {

constexpr std::int64_t kRecordLifetime = 24 * 60 * 60;
constexpr const char* kSessionPrefix = "app:";

std::string Percent(float level) { return fmt::format("{} %", std::lround(level * 100.0f)); }

// Gives an endpoint its flag and, for a hard hold, its level. False when the
// endpoint is not there.
bool GiveEndpointBack(const HoldRecord& record, RememberedLevels& levels) {
  // Only a probe, its result unused: absence is told apart here, before anything is changed.
  // Errors from the calls further down go to the caller.
  try {
    ReadMuteState(record.id);
  } catch (const device_not_available_error&) {
    return false;
  }
  if (record.muted) {
    MuteEndpoint(record.id);
  } else {
    UnmuteEndpoint(record.id);
  }
  std::string level;
  // Muted with a level means that the endpoint was hard-muted before the hold. The volume step
  // comes first, so if it throws, nothing is remembered and the record is kept.
  if (record.level && record.muted) {
    SetVolumeLevel(record.id, 0.0f);
    levels.Remember(record.id, *record.level);
    level = fmt::format(" at level 0, its level of {} kept for the next unmute",
                        Percent(*record.level));
  } else if (record.level && ReadVolumeLevel(record.id) <= 0.0f) {
    SetVolumeLevel(record.id, *record.level);
    level = fmt::format(" at its level of {}", Percent(*record.level));
  }
  ESDLog::Write(__FILE__, fmt::format("Device '{}' got back what a hold of an earlier run took: "
                                      "{}{}",
                                      record.id, record.muted ? "muted" : "live", level));
  return true;
}

// Gives an app session its flag. False when the session is not there.
bool GiveSessionBack(const HoldRecord& record) {
  const std::string key = record.id.substr(std::string(kSessionPrefix).size());
  // The first slash divides, so a session id may contain more: "app:a/b/c" is endpoint "a" and
  // session "b/c".
  const auto slash = key.find('/');
  if (slash == std::string::npos) {
    ESDLog::Write(__FILE__,
                  fmt::format("The journal's record '{}' names no session; it goes", record.id));
    // Counts as finished, since a later start could not read the record any better.
    return true;
  }
  const std::string endpoint = key.substr(0, slash);
  const std::string sessionId = key.substr(slash + 1);
  std::vector<AppSession> sessions;
  try {
    sessions = ListAppSessions(endpoint);
  } catch (const device_not_available_error&) {
    return false;
  }
  const auto session = std::find_if(sessions.begin(), sessions.end(),
                                    [&](const AppSession& s) { return s.sessionId == sessionId; });
  if (session == sessions.end()) {
    return false;
  }
  SetAppSessionMuted(endpoint, sessionId, record.muted);
  ESDLog::Write(__FILE__,
                fmt::format("The recording of '{}' on device '{}' got back what a hold "
                            "of an earlier run took: {}",
                            session->executable, endpoint, record.muted ? "muted" : "live"));
  return true;
}

}  // namespace

void GiveLeftHoldsBack(HoldJournal& journal, RememberedLevels& levels, std::int64_t now) {
  std::vector<HoldRecord> records = journal.TakeLeftRecords();
  if (records.empty()) {
    return;
  }
  for (HoldRecord& record : records) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    const bool session = record.id.rfind(kSessionPrefix, 0) == 0;
    // A record of exactly 86400 s is still tried, and so is one whose `since` lies after `now`, as
    // the difference is then negative.
    if (now - record.since > kRecordLifetime) {
      ESDLog::Write(__FILE__, fmt::format("The hold on '{}' of an earlier run is more than a day "
                                          "old and is not given back",
                                          record.id));
      continue;
    }
    try {
      if (session ? GiveSessionBack(record) : GiveEndpointBack(record, levels)) {
        continue;
      }
      ESDLog::Write(__FILE__, fmt::format("'{}' is not there: what a hold of an earlier run took "
                                          "waits for a later start, for a day at most",
                                          record.id));
    } catch (const device_error& error) {
      ESDLog::Write(__FILE__, fmt::format("'{}' did not get back what a hold of an earlier run "
                                          "took ({}); tried again at the next start",
                                          record.id, error.Description()));
    }
    // Reached only by records that were not finished with; the `continue`s above let the others
    // go.
    journal.KeepLeft(std::move(record));
  }
  // Written even when no record was kept, so that the finished ones leave the stored journal too.
  journal.Write();
}
