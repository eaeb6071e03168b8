// A plug-in executable run as a child process, as the host starts it.
//
//   PluginProcess plugin(HostCommandLine("build/plain/Sources/hushkey", host.Port(), "uuid1",
//   DefaultInfoJson()),
//                        {{"HUSHKEY_AUDIO_SCENARIO", "builtin"}});
//   std::optional<int> code = plugin.WaitForExit(std::chrono::seconds(10));
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tools/childprocess/ChildProcess.h"

class FakeHost;
class HostProfile;

// The plug-in is a child process like any other.
using PluginProcess = ChildProcess;

// The host's nine-entry command line:
// {exe, "-port", port, "-pluginUUID", uuid, "-registerEvent", "registerPlugin", "-info", infoJson}
std::vector<std::string> HostCommandLine(const std::string& exe, int port,
                                         const std::string& pluginUuid,
                                         const std::string& infoJson);

// The host's info JSON for one five-by-three deck "dev1", e.g. with language "de":
// {"application":{"language":"de","platform":"windows","version":"6.4.0"},"devicePixelRatio":2,"devices":[...],"plugin":{...}}
std::string DefaultInfoJson(const std::string& language = "en");

// Ends the plug-in as `host` does when it quits (`reload`: when it reloads the
// plug-in): with the host's signal, or, for a host without one, by closing
// the link. Then waits at most `timeout` for its exit code, and kills it
// after that (nothing then).
std::optional<int> EndPlugin(FakeHost& link, PluginProcess& plugin, const HostProfile& host,
                             bool reload, std::chrono::milliseconds timeout);
