// The property inspector's device-list request: a "sendToPlugin" payload
// {"event":"getDeviceList"} is answered with every endpoint and the four
// current defaults, through the asking action's "sendToPropertyInspector".
#pragma once

#include <nlohmann/json.hpp>

class ESDAction;

// Sends nothing for any other payload.
void HandleDeviceListRequest(ESDAction& action, const nlohmann::json& payload);
