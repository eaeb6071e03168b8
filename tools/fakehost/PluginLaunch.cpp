/*
 * Turns the tool's audio option and host profile into a started plug-in. ChooseAudio settles the
 * scenario value and remembers where it came from, DescribeAudio puts that choice into words, and
 * LaunchPlugin hands the value to the child process through its environment. HostCommandLineOf
 * builds the argument list for a launch, and ShellCommandLine can turn such a list into text to
 * paste.
 */
#include "PluginLaunch.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

namespace {

constexpr const char* kScenarioVariable = "HUSHKEY_AUDIO_SCENARIO";

}  // namespace

AudioChoice ChooseAudio(const std::string& option) {
  if (option.empty()) {
    // The plug-in reads the same variable: a value the developer exported is
    // passed on as it is (an empty one means PulseAudio to the plug-in too).
    if (const char* inherited = std::getenv(kScenarioVariable)) {
      return {inherited, fmt::format("{} of this shell", kScenarioVariable)};
    }
    return {"builtin", "the default"};
  }
  if (option == "builtin") {
    return {"builtin", "--audio"};
  }
  if (option == "pulse") {
    return {"", "--audio"};
  }
  // The two keywords were handled above, so a scenario file named "pulse" has to be given as
  // "./pulse". Opening the file is the whole test; its contents are not looked at.
  if (!std::ifstream(option).is_open()) {
    throw std::invalid_argument(fmt::format(
        "--audio {}: no such scenario file (expected builtin, pulse or a scenario file)", option));
  }
  return {option, "--audio"};
}

std::string DescribeAudio(const AudioChoice& audio) {
  std::string what;
  if (audio.scenario.empty()) {
    // A PULSE_SERVER that is set but empty is described like one that is not set.
    const char* server = std::getenv("PULSE_SERVER");
    what = server != nullptr && *server != '\0'
               ? fmt::format("the PulseAudio server at {}, from PULSE_SERVER,", server)
               : std::string("the PulseAudio server of this session");
  } else if (audio.scenario == "builtin") {
    what = "the simulated audio system's built-in devices";
  } else {
    what = fmt::format("the simulated audio system with the scenario file {}", audio.scenario);
  }
  const std::string other = audio.scenario.empty() ? "--audio builtin for the simulated devices"
                                                   : "--audio pulse for the PulseAudio server";
  return fmt::format("the plug-in will use {} ({}={}; {}, {})", what, kScenarioVariable,
                     audio.scenario, audio.origin, other);
}

std::vector<std::string> HostCommandLineOf(const HostProfile& host, const std::string& exe,
                                           int port, const std::string& language) {
  return HostCommandLine(exe, port, host.PluginId(exe), host.InfoJson(language));
}

std::unique_ptr<PluginProcess> LaunchPlugin(const std::string& exe, int port,
                                            const std::string& language, const AudioChoice& audio,
                                            const HostProfile& host) {
  // An empty scenario is put in the map too, not left out, because the empty value is what selects
  // PulseAudio.
  const std::map<std::string, std::string> environment = {{kScenarioVariable, audio.scenario}};
  return std::make_unique<PluginProcess>(HostCommandLineOf(host, exe, port, language), environment);
}

std::string ShellCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) {
      line += ' ';
    }
    // An empty argument does not count as plain: it is written as '' so that the shell still sees
    // it as an argument.
    bool plain = !arg.empty() &&
                 arg.find_first_not_of(
                     "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=:") ==
                     std::string::npos;
    if (plain) {
      line += arg;
      continue;
    }
    line += '\'';
    for (char c : arg) {
      // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
      // quote and opens it again: it's becomes 'it'\''s'.
      line += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    }
    line += '\'';
  }
  return line;
}
