// fakehost: our stand-in for the host application, for a developer at a terminal.
//   fakehost demo --plugin <hushkey-executable> [--language en] [--full] [--record FILE]
//   fakehost interactive [--plugin <hushkey-executable>] [--port N] [--language en]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

#include "DemoMode.h"
#include "InteractiveMode.h"

namespace {

int Usage() {
  std::fprintf(
      stderr,
      "usage: fakehost demo --plugin <hushkey-executable> [--language en] [--full] [--record "
      "FILE]\n"
      "       fakehost interactive [--plugin <hushkey-executable>] [--port N] [--language en]\n");
  return 64;
}

}  // namespace

int Main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  std::map<std::string, std::string> flags;
  bool full = false;
  for (int i = 2; i < argc; i += 2) {
    std::string name = argv[i];
    if (mode == "demo" && name == "--full") {
      full = true;
      --i;  // a flag without a value
      continue;
    }
    if (name.rfind("--", 0) != 0 || i + 1 >= argc) return Usage();
    flags[name.substr(2)] = argv[i + 1];
  }
  for (const auto& [name, value] : flags)
    if (name != "plugin" && name != "port" && name != "language" &&
        !(mode == "demo" && name == "record"))
      return Usage();
  std::string language = flags.count("language") ? flags["language"] : "en";

  if (mode == "demo") {
    if (!flags.count("plugin")) return Usage();
    return RunDemo({flags["plugin"], language, full, flags["record"]});
  }
  if (mode == "interactive") {
    InteractiveOptions options;
    options.pluginExe = flags["plugin"];
    options.language = language;
    if (flags.count("port")) {
      int port = std::atoi(flags["port"].c_str());
      if (port < 0 || port > 65535) return Usage();
      options.port = static_cast<uint16_t>(port);
    }
    return RunInteractive(options);
  }
  return Usage();
}

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    // For example a --port that is already taken.
    std::fprintf(stderr, "fakehost: %s\n", e.what());
    return 2;
  }
}
