// Starting the plug-in the way the host does, for the fakehost tool's modes,
// and choosing the audio system it is to use.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/fakehost/HostProfile.h"
#include "tools/fakehost/PluginProcess.h"

// The plugin UUID that the tool hands to the plug-in, as the host makes one up.
inline constexpr const char* kDemoPluginUuid = "5A1B9C2D3E4F567890ABCDEF01234567";

// The audio system the plug-in is told to use through HUSHKEY_AUDIO_SCENARIO:
// the simulated one with its built-in devices ("builtin") or a scenario
// file's, or the session's PulseAudio server (an empty value).
struct AudioChoice {
  std::string scenario;  // "builtin", a scenario file's path, or "" for PulseAudio
  std::string origin;    // where the choice came from, e.g. "--audio" or "the default"
};

// From --audio's value ("builtin", "pulse" or a scenario file; empty when the
// option is not given). Without the option, HUSHKEY_AUDIO_SCENARIO of the
// tool's own environment decides when it is set, else it is "builtin".
// Throws std::invalid_argument for a scenario file that cannot be read.
AudioChoice ChooseAudio(const std::string& option);

// One line for the developer, e.g. "the plug-in will use the simulated audio
// system's built-in devices (HUSHKEY_AUDIO_SCENARIO=builtin; the default,
// --audio pulse for the PulseAudio server)".
std::string DescribeAudio(const AudioChoice& audio);

// The host's nine-entry command line for `exe` and `port`, as `host` makes it.
std::vector<std::string> HostCommandLineOf(const HostProfile& host, const std::string& exe,
                                           int port, const std::string& language);

// Starts `exe` with the host's nine-entry command line for `port`, as `host`
// makes it, and HUSHKEY_AUDIO_SCENARIO set as `audio` says. Throws
// std::system_error when the plug-in cannot be started.
std::unique_ptr<PluginProcess> LaunchPlugin(const std::string& exe, int port,
                                            const std::string& language, const AudioChoice& audio,
                                            const HostProfile& host = HostProfile());

// The command line as a shell would take it, for a developer to paste.
std::string ShellCommandLine(const std::vector<std::string>& argv);
