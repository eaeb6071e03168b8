// The app key's settings page asks which programs record now: a
// "sendToPlugin" payload {"event":"getAppList"} is answered through the
// asking action's "sendToPropertyInspector" with
//   {"event":"getAppList","apps":[{"name":"Voice Chat","executable":"voicechat.exe"}, ...]}
// one entry per executable recording on any capture endpoint, sorted by
// executable. Any key's page may ask.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "audio/AppSessions.h"

class ESDAction;

// The "apps" array for `sessions`: sessions whose executable could not be
// read are left out; the first session of an executable names it.
nlohmann::json AppListOf(const std::vector<Velquist::Audio::AppSession>& sessions);

// The answer, as of now: {"event":"getAppList","apps":[...]}. A listing that
// fails gives no apps and one log line, which names `context`.
nlohmann::json AppListReply(const std::string& context);

// Sends nothing for any other payload. A listing that fails answers with no
// apps and one log line.
void HandleAppListRequest(ESDAction& action, const nlohmann::json& payload);
