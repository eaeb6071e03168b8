// Which endpoints a group target stands for at this moment.
#pragma once

#include <string>
#include <vector>

// The active endpoints named by a key's target ids, each once, in id order:
// every active capture endpoint for SpecialDeviceIds::AllInputs, the current
// default for a default's special id, the endpoint itself for a concrete id.
// Endpoints that are not active, unknown ids and a role no endpoint holds
// give nothing. Throws none of the audio layer's errors.
//   {"com.velquist.calmline.deviceIds.allInputs"} -> {"{0.0.1.00000000}.{a}",
//   "{0.0.1.00000000}.{b}"}
std::vector<std::string> ActiveGroupMembers(const std::vector<std::string>& targetIds);

// Whether the target ids follow a default, so that a default change can
// change the members.
bool GroupFollowsADefault(const std::vector<std::string>& targetIds);
