/*
 * Answers a settings page that asks which programs are recording. The handler lets only a matching
 * payload through, then has the reply built from a fresh session listing. That listing is reduced
 * to one entry per executable before it goes back through the asking action.
 */
#include "Sources/settings/AppListRequest.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "sdk/ESDAction.h"
#include "sdk/ESDLog.h"

using Velquist::Audio::AppSession;
using Velquist::Audio::device_error;
using Velquist::Audio::ListAppSessions;
using Velquist::Audio::SameExecutable;

nlohmann::json AppListOf(const std::vector<AppSession>& sessions) {
  // Points into `sessions` instead of copying, so that vector must stay unchanged until the loop
  // below has built the JSON.
  std::vector<const AppSession*> chosen;
  for (const AppSession& session : sessions) {
    if (session.executable.empty()) {
      continue;  // nothing the key could be set to
    }
    const bool known = std::any_of(chosen.begin(), chosen.end(), [&](const AppSession* other) {
      return SameExecutable(other->executable, session.executable);
    });
    if (!known) {
      chosen.push_back(&session);
    }
  }
  std::stable_sort(chosen.begin(), chosen.end(), [](const AppSession* a, const AppSession* b) {
    return a->executable < b->executable;
  });
  nlohmann::json apps = nlohmann::json::array();
  for (const AppSession* session : chosen) {
    apps.push_back({{"name", session->displayName}, {"executable", session->executable}});
  }
  return apps;
}

nlohmann::json AppListReply(const std::string& context) {
  // Starts as an array, so a listing that throws leaves [] and not null.
  nlohmann::json apps = nlohmann::json::array();
  try {
    apps = AppListOf(ListAppSessions(""));
  } catch (const device_error& error) {
    ESDLog::Write(__FILE__, fmt::format("Action {}: listing the recording programs failed: {}",
                                        context, error.Description()));
  }
  return {{"event", "getAppList"}, {"apps", std::move(apps)}};
}

void HandleAppListRequest(ESDAction& action, const nlohmann::json& payload) {
  // value() throws on a non-object, hence the order. With a json fallback, {"event":5} simply
  // compares unequal and is ignored.
  if (!payload.is_object() || payload.value("event", nlohmann::json()) != "getAppList") {
    return;
  }
  action.SendToPropertyInspector(AppListReply(action.GetContext()));
}
