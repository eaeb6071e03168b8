#include "sdk/ESDMain.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "sdk/ESDConnectionManager.h"
#include "sdk/ESDLocalizedStrings.h"
#include "sdk/ESDLog.h"
#include "sdk/ESDPaths.h"

namespace {

struct HostCommandLine {
  int port = 0;
  std::string pluginUUID;
  std::string registerEvent;
  std::string info;
};

// The four key/value pairs after the program path, in any order; a key that
// occurs twice keeps its later value, an unknown key is skipped with its value.
HostCommandLine ReadPairs(const char* const argv[]) {
  HostCommandLine result;
  for (int pair = 0; pair < 4; ++pair) {
    const std::string key = argv[1 + 2 * pair];
    const char* value = argv[2 + 2 * pair];
    if (key == "-port") {
      result.port = std::atoi(value);
    } else if (key == "-pluginUUID") {
      result.pluginUUID = value;
    } else if (key == "-registerEvent") {
      result.registerEvent = value;
    } else if (key == "-info") {
      result.info = value;
    }
  }
  return result;
}

// The member "language" of the member "application" of the info JSON, or "en"
// when any of it is missing, of another type, or the text is not JSON.
std::string LanguageOf(const std::string& info) {
  std::string language = "en";
  try {
    const nlohmann::json document = nlohmann::json::parse(info);
    const auto application = document.find("application");
    if (application != document.end() && application->is_object()) {
      const auto value = application->find("language");
      if (value != application->end() && value->is_string()) {
        language = value->get<std::string>();
      }
    }
  } catch (...) {
    // Before the logger is attached, so the line is dropped like the others here.
    ESDLog::Write(__FILE__, "The info is not JSON; the language is English");
    language = "en";
  }
  return language;
}

// The program's name as a person typed it, without its folder.
std::string ProgramName(int argc, const char* const argv[]) {
  const std::string name = argc > 0 && argv[0] != nullptr ? ESDPaths::LastComponent(argv[0]) : "";
  return name.empty() ? "plug-in" : name;
}

// For a person who ran the program by hand: what is wrong, then how the host
// starts it. The host only reads the exit code.
int RejectCommandLine(const std::string& program, const std::string& logLine,
                      const std::string& problem) {
  // No logger is attached yet, so this line is dropped.
  ESDLog::Write(__FILE__, logLine);
  std::fprintf(stderr,
               "%s: %s\n"
               "usage: %s -port <port> -pluginUUID <uuid> -registerEvent <event> -info <json>\n"
               "The host application starts this plug-in with these four pairs, in any order.\n",
               program.c_str(), problem.c_str(), program.c_str());
  return 1;
}

// After the link: a line on stderr when no host was ever reached.
void ReportOutcome(const std::string& program, int port,
                   const ESDConnectionManager::RunResult& result) {
  switch (result.outcome) {
    case ESDConnectionManager::LinkOutcome::Ended:
      return;
    case ESDConnectionManager::LinkOutcome::PortOutOfRange:
      std::fprintf(stderr, "%s: the port %d is not in 1 to 65535; not connecting to the host\n",
                   program.c_str(), port);
      return;
    case ESDConnectionManager::LinkOutcome::Unreachable:
      std::fprintf(stderr, "%s: could not reach the host at 127.0.0.1:%d (%s)\n", program.c_str(),
                   port, result.detail.c_str());
      return;
  }
}

}  // namespace

int RunPlugin(int argc, const char* const argv[], ESDBasePlugin* plugin) {
  const std::string program = ProgramName(argc, argv);
  if (argc != 9) {
    return RejectCommandLine(
        program, fmt::format("Invalid number of parameters {} instead of 9", argc),
        fmt::format("expected 8 arguments after the program's name, got {}", argc - 1));
  }

  const HostCommandLine commandLine = ReadPairs(argv);
  if (commandLine.port == 0) {
    return RejectCommandLine(program, "Invalid port number", "-port is missing, not a number or 0");
  }
  if (commandLine.pluginUUID.empty()) {
    return RejectCommandLine(program, "Invalid plugin UUID", "-pluginUUID is missing or empty");
  }
  if (commandLine.registerEvent.empty()) {
    return RejectCommandLine(program, "Invalid registerEvent",
                             "-registerEvent is missing or empty");
  }
  if (commandLine.info.empty()) {
    return RejectCommandLine(program, "Invalid info", "-info is missing or empty");
  }

  ESDLocalizedStrings::Load(LanguageOf(commandLine.info));

  // Lives until the process ends, like the plugin.
  auto* connectionManager = new ESDConnectionManager(commandLine.port, commandLine.pluginUUID,
                                                     commandLine.registerEvent, plugin);
  ESDLog::AttachConnectionManager(connectionManager);
  // A host that quits ends its plug-ins with a signal as well as by closing
  // the link; either way every hold is let go.
  connectionManager->EndOnTerminationRequests();
  ReportOutcome(program, commandLine.port, connectionManager->Run());
  return 0;
}
