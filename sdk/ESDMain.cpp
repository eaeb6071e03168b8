#include "sdk/ESDMain.h"

#include <fmt/format.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "sdk/ESDConnectionManager.h"
#include "sdk/ESDLocalizedStrings.h"
#include "sdk/ESDLog.h"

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

}  // namespace

int RunPlugin(int argc, const char* const argv[], ESDBasePlugin* plugin) {
  // No logger is attached yet, so these lines are dropped; the host sees the
  // exit code only.
  if (argc != 9) {
    ESDLog::Write(__FILE__, fmt::format("Invalid number of parameters {} instead of 9", argc));
    return 1;
  }

  const HostCommandLine commandLine = ReadPairs(argv);
  if (commandLine.port == 0) {
    ESDLog::Write(__FILE__, "Invalid port number");
    return 1;
  }
  if (commandLine.pluginUUID.empty()) {
    ESDLog::Write(__FILE__, "Invalid plugin UUID");
    return 1;
  }
  if (commandLine.registerEvent.empty()) {
    ESDLog::Write(__FILE__, "Invalid registerEvent");
    return 1;
  }
  if (commandLine.info.empty()) {
    ESDLog::Write(__FILE__, "Invalid info");
    return 1;
  }

  ESDLocalizedStrings::Load(LanguageOf(commandLine.info));

  // Lives until the process ends, like the plugin.
  auto* connectionManager = new ESDConnectionManager(commandLine.port, commandLine.pluginUUID,
                                                     commandLine.registerEvent, plugin);
  ESDLog::AttachConnectionManager(connectionManager);
  connectionManager->Run();
  return 0;
}
