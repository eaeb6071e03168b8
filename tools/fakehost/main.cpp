// fakehost: our stand-in for the host application, for a developer at a terminal.
//   fakehost demo --plugin <hushkey-executable> [--audio builtin|pulse|FILE] [--language en]
//                 [--full] [--record FILE]
//   fakehost interactive [--plugin <hushkey-executable>] [--audio builtin|pulse|FILE] [--port N]
//                        [--language en] [--full]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>

#include "DemoMode.h"
#include "InteractiveMode.h"
#include "WholeNumber.h"

namespace {

// Returns the exit status for a wrong command line, so that callers can print the help and leave
// in one statement.
int Usage() {
  std::fprintf(
      stderr,
      "usage: fakehost demo --plugin <hushkey-executable> [--audio builtin|pulse|FILE]\n"
      "                     [--language en] [--full] [--record FILE]\n"
      "       fakehost interactive [--plugin <hushkey-executable>] [--audio builtin|pulse|FILE]\n"
      "                            [--port N] [--language en] [--full]\n"
      "--audio: the audio system the plug-in uses (HUSHKEY_AUDIO_SCENARIO); default:\n"
      "  HUSHKEY_AUDIO_SCENARIO's value when it is set, else builtin (the simulated devices).\n"
      "--full: images (and in the demo the device list) in full, not shortened.\n");
  return 64;
}

}  // namespace

// Collects the flags, checks their names, and then starts the chosen mode. A wrong command line
// gives 64; exceptions not caught here go on to main, which gives 2.
int Main(int argc, char** argv) {
  if (argc < 2) {
    return Usage();
  }
  const std::string mode = argv[1];
  if (mode != "demo" && mode != "interactive") {
    return Usage();
  }
  std::map<std::string, std::string> flags;
  bool full = false;
  // Flags come in pairs of name and value, hence the step of two. For --full the index goes back
  // by one first: from 2 to 1, then on to 3.
  for (int i = 2; i < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--full") {
      full = true;
      --i;  // a flag without a value
      continue;
    }
    if (name.rfind("--", 0) != 0 || i + 1 >= argc) {
      return Usage();
    }
    // A flag given twice keeps its last value.
    flags[name.substr(2)] = argv[i + 1];
  }
  for (const auto& [name, value] : flags) {
    if (name != "plugin" && name != "port" && name != "language" && name != "audio" &&
        !(mode == "demo" && name == "record")) {
      return Usage();
    }
  }
  std::string language = flags.count("language") ? flags["language"] : "en";
  AudioChoice audio;
  try {
    // operator[] adds an empty string for a flag that was not given. This comes after the check of
    // the names, and below count() is asked before the same flag is read, since afterwards it
    // would find the added entry.
    audio = ChooseAudio(flags["audio"]);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "fakehost: %s\n", e.what());
    return 64;
  }

  if (mode == "demo") {
    if (!flags.count("plugin")) {
      return Usage();
    }
    // The values are matched by position, so their order must follow the members of the options
    // type.
    return RunDemo({flags["plugin"], language, full, flags["record"], audio});
  }
  InteractiveOptions options;
  // Empty when --plugin was not given, which this mode allows.
  options.pluginExe = flags["plugin"];
  options.language = language;
  options.audio = audio;
  options.full = full;
  if (flags.count("port")) {
    try {
      // The range check makes the cast to 16 bits lossless. The exception's own text is replaced
      // below by one that names the flag.
      options.port = static_cast<uint16_t>(WholeNumber(flags["port"], "port", 0, 65535));
    } catch (const std::invalid_argument&) {
      std::fprintf(stderr,
                   "fakehost: --port %s: not a port number (0 to 65535; 0 picks a free one)\n",
                   flags["port"].c_str());
      return 64;
    }
  }
  return RunInteractive(options);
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
