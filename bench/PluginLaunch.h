// How the figures' programs start the real executable: the host's command
// line for one port, and the environment that puts it on an audio system.
//   PluginProcess plugin(BenchCommandLine(HUSHKEY_EXECUTABLE, host.Port()), kSimulatedAudio);
//   PluginProcess plugin(BenchCommandLine(HUSHKEY_EXECUTABLE, host.Port()),
//                        PulseAudioEnvironment(daemon.Server(), folder));
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/fakehost/PluginProcess.h"

// The host's nine-entry command line for `executable`, with the figures' own uuid.
inline std::vector<std::string> BenchCommandLine(const std::string& executable, int port) {
  return HostCommandLine(executable, port, "bench-uuid", DefaultInfoJson());
}

// The built-in simulated set of microphones and speakers.
inline const std::map<std::string, std::string> kSimulatedAudio = {
    {"HUSHKEY_AUDIO_SCENARIO", "builtin"}};

// The PulseAudio server at `server` and nothing else: an empty scenario
// chooses the server, and no session bus is reached. `home`, when given, is
// the plug-in's home folder, so that it leaves no state in the user's.
inline std::map<std::string, std::string> PulseAudioEnvironment(const std::string& server,
                                                                const std::string& home = "") {
  std::map<std::string, std::string> environment = {{"HUSHKEY_AUDIO_SCENARIO", ""},
                                                    {"PULSE_SERVER", server},
                                                    {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
  if (!home.empty()) {
    environment["HOME"] = home;
  }
  return environment;
}
