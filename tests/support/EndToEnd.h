// What the end-to-end tests share, those that start the real executable
// under the fake host: how long the host waits for the plug-in, the plug-in
// UUID it starts it with and the registration that comes back, and the
// action UUIDs its keys are placed with.
//   PluginProcess plugin(HostCommandLine(exe, host.Port(), EndToEnd::kPluginUuid, info), env);
//   ASSERT_TRUE(host.WaitForConnection(EndToEnd::kTimeout));
#pragma once

#include <chrono>
#include <string>

#include "Sources/actions/ActionUUIDs.h"

namespace EndToEnd {

// Generous for the sanitizer builds; a test that passes never waits it out.
inline constexpr std::chrono::seconds kTimeout{20};
// A UUID as the host makes them up, one per installed plug-in.
inline const std::string kPluginUuid = "5A1B9C2D3E4F567890ABCDEF01234567";
// The plug-in's first message on the link.
inline const std::string kRegistrationText =
    R"({"event":"registerPlugin","uuid":")" + kPluginUuid + R"("})";

inline const std::string& kMute = ActionUUIDs::kMute;
inline const std::string& kUnmute = ActionUUIDs::kUnmute;
inline const std::string& kToggle = ActionUUIDs::kToggle;

}  // namespace EndToEnd
