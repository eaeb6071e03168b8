/*
 * Builds the arguments and the info JSON that a plug-in is started with, and ends a running
 * plug-in. EndPlugin asks first, by signal or by closing the link, and uses force only when the
 * timeout passes without an exit code.
 */
#include "tools/fakehost/PluginProcess.h"

#include <signal.h>

#include <nlohmann/json.hpp>

#include "tools/fakehost/FakeHost.h"
#include "tools/fakehost/HostProfile.h"

std::vector<std::string> HostCommandLine(const std::string& exe, int port,
                                         const std::string& pluginUuid,
                                         const std::string& infoJson) {
  return {exe,        "-port",          std::to_string(port), "-pluginUUID",
          pluginUuid, "-registerEvent", "registerPlugin",     "-info",
          infoJson};
}

std::string DefaultInfoJson(const std::string& language) {
  nlohmann::json info = {
      {"application", {{"language", language}, {"platform", "windows"}, {"version", "6.4.0"}}},
      {"plugin", {{"uuid", "com.velquist.hushkey"}, {"version", "1.0.0"}}},
      {"devicePixelRatio", 2},
      {"devices",
       {{{"id", "dev1"}, {"name", "Deck"}, {"size", {{"columns", 5}, {"rows", 3}}}, {"type", 0}}}}};
  // The library keeps object members sorted by name, so the text does not follow the order written
  // above.
  return info.dump();
}

std::optional<int> EndPlugin(FakeHost& link, PluginProcess& plugin, const HostProfile& host,
                             bool reload, std::chrono::milliseconds timeout) {
  const int signal = reload ? host.ReloadSignal() : host.QuitSignal();
  // Zero means that the host has no signal for this case. Passing 0 to kill would only probe the
  // process and not end it.
  if (signal != 0) {
    ::kill(plugin.Pid(), signal);
  } else {
    link.CloseConnection();
  }
  std::optional<int> code = plugin.WaitForExit(timeout);
  if (!code) {
    plugin.Kill();
  }
  return code;
}
