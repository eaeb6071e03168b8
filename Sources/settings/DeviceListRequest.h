// The property inspector's device-list request: a "sendToPlugin" payload
// {"event":"getDeviceList"} is answered with every endpoint and the current
// defaults, through the asking action's "sendToPropertyInspector".
#pragma once

#include <nlohmann/json.hpp>

class ESDAction;

// The answer, as of now: {"event":"getDeviceList","outputDevices":{...},
// "inputDevices":{...},"defaultDevices":{<special id>: <endpoint id or "">}}.
// "defaultDevices" names the communications ids only where the platform has
// that role, so a page offers only the choices that exist.
nlohmann::json DeviceListReply();

// Sends nothing for any other payload.
void HandleDeviceListRequest(ESDAction& action, const nlohmann::json& payload);
