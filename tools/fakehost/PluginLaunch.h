// Starting the plug-in the way the host does, for the fakehost tool's modes.
#pragma once

#include <memory>
#include <string>

#include "tools/fakehost/PluginProcess.h"

// The plugin UUID that the tool hands to the plug-in, as the host makes one up.
inline constexpr const char* kDemoPluginUuid = "5A1B9C2D3E4F567890ABCDEF01234567";

// Starts `exe` with the host's nine-entry command line for `port`. The
// simulated audio system is the built-in one unless HUSHKEY_AUDIO_SCENARIO is
// already set. Throws std::system_error when the plug-in cannot be started.
std::unique_ptr<PluginProcess> LaunchPlugin(const std::string& exe, int port,
                                            const std::string& language);

// The command line as a shell would take it, for a developer to paste.
std::string ShellCommandLine(const std::vector<std::string>& argv);
