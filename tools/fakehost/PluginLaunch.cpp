#include "PluginLaunch.h"

#include <cstdlib>
#include <map>

std::unique_ptr<PluginProcess> LaunchPlugin(const std::string& exe, int port,
                                            const std::string& language) {
  std::map<std::string, std::string> environment;
  if (std::getenv("HUSHKEY_AUDIO_SCENARIO") == nullptr)
    environment["HUSHKEY_AUDIO_SCENARIO"] = "builtin";
  return std::make_unique<PluginProcess>(
      HostCommandLine(exe, port, kDemoPluginUuid, DefaultInfoJson(language)), environment);
}

std::string ShellCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    bool plain = !arg.empty() &&
                 arg.find_first_not_of(
                     "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=:") ==
                     std::string::npos;
    if (plain) {
      line += arg;
      continue;
    }
    line += '\'';
    for (char c : arg) line += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}
