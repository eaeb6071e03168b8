// A program's recording session as the simulator sets one up, for the tests
// of the sessions' layer and of the app key, e.g.
//   Sim().StartCapture(mic, ProgramSession("chat#1", 40, "/usr/bin/voicechat"));
#pragma once

#include <cstdint>
#include <string>

#include "simaudio/Scenario.h"

namespace TestSupport {

// `processId` 0 is the system sounds' session; `executablePath` may be a
// Windows path, e.g. "C:\\Program Files\\Chat\\voicechat.exe".
inline SimAudio::SessionSetup ProgramSession(const std::string& id, std::uint32_t processId,
                                             const std::string& executablePath, bool muted = false,
                                             const std::string& displayName = "") {
  SimAudio::SessionSetup session;
  session.id = id;
  session.processId = processId;
  session.executablePath = executablePath;
  session.displayName = displayName;
  session.muted = muted;
  return session;
}

}  // namespace TestSupport
