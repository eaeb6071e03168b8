/*
 * Turns the chosen host into the values that start, link and end a plug-in. The methods branch on
 * IsOpenDeck(); the Stream Deck side uses the launch code's defaults, and a signal of 0 means that
 * none is sent.
 */
#include "tools/fakehost/HostProfile.h"

#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tools/fakehost/PluginLaunch.h"
#include "tools/fakehost/PluginProcess.h"

namespace {

// The OpenDeck release whose shapes the profile follows.
constexpr const char* kOpenDeckVersion = "2.14.0";

}  // namespace

std::optional<HostProfile> HostProfile::Named(const std::string& name) {
  if (name == "streamdeck") {
    return HostProfile(Kind::StreamDeck);
  }
  if (name == "opendeck") {
    return HostProfile(Kind::OpenDeck);
  }
  return std::nullopt;
}

std::string HostProfile::PluginId(const std::string& exe) const {
  if (!IsOpenDeck()) {
    return kDemoPluginUuid;
  }
  // Made absolute so that a relative path such as "bin/hushkey" also has its outer folders to
  // climb through.
  const std::filesystem::path path = std::filesystem::absolute(exe);
  for (std::filesystem::path folder = path.parent_path();
       !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
    const std::string name = folder.filename().string();
    // The suffix has nine characters, so more than nine asks for a name in front of it:
    // "a.sdPlugin" matches, a bare ".sdPlugin" does not.
    if (name.size() > 9 && name.compare(name.size() - 9, 9, ".sdPlugin") == 0) {
      return name;
    }
  }
  return path.parent_path().filename().string();
}

std::string HostProfile::InfoJson(const std::string& language) const {
  if (!IsOpenDeck()) {
    return DefaultInfoJson(language);
  }
  // Patches the default text, so the deck it describes stays the same for both hosts.
  nlohmann::json info = nlohmann::json::parse(DefaultInfoJson(language));
  info["application"]["platform"] = "linux";
  info["application"]["version"] = kOpenDeckVersion;
  info["devicePixelRatio"] = 0;
  return info.dump();
}

int HostProfile::ReloadSignal() const { return IsOpenDeck() ? SIGKILL : 0; }
int HostProfile::QuitSignal() const { return IsOpenDeck() ? SIGTERM : 0; }

void HostProfile::Configure(FakeHost::Options& options) const { options.openDeck = IsOpenDeck(); }
