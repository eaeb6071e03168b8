// fakehost: our stand-in for the host application, for a developer at a terminal.
//   fakehost demo --plugin <hushkey-executable> [--audio builtin|pulse|FILE]
//                 [--host streamdeck|opendeck] [--language en] [--full] [--record FILE]
//   fakehost interactive [--plugin <hushkey-executable>] [--audio builtin|pulse|FILE]
//                        [--host streamdeck|opendeck] [--port N] [--language en] [--full]
//   fakehost --help
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "DemoMode.h"
#include "HostProfile.h"
#include "InteractiveMode.h"
#include "WholeNumber.h"

namespace {

constexpr int kMisuse = 64;  // as sysexits' EX_USAGE

constexpr const char* kUsage =
    "usage: fakehost demo --plugin <hushkey-executable> [--audio builtin|pulse|FILE]\n"
    "                     [--host streamdeck|opendeck] [--language en] [--full]\n"
    "                     [--record FILE]\n"
    "       fakehost interactive [--plugin <hushkey-executable>] [--audio builtin|pulse|FILE]\n"
    "                            [--host streamdeck|opendeck] [--port N] [--language en]\n"
    "                            [--full]\n"
    "       fakehost --help\n"
    "--audio: the audio system the plug-in uses (HUSHKEY_AUDIO_SCENARIO); default:\n"
    "  HUSHKEY_AUDIO_SCENARIO's value when it is set, else builtin (the simulated devices).\n"
    "--host: which host application the fake one speaks like (default streamdeck).\n"
    "--full: images (and in the demo the device list) in full, not shortened.\n";

// A usage error: what was wrong, then where to read how it is used.
int Misuse(const std::string& what) {
  std::fprintf(stderr, "fakehost: %s\nrun 'fakehost --help' for the usage\n", what.c_str());
  return kMisuse;
}

}  // namespace

// Returns 0 after printing the usage, 64 when the command line is wrong, and otherwise what the
// chosen mode returns. Exceptions it does not handle reach main(), which turns them into 2.
int Main(int argc, char** argv) {
  if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 2) {
    return Misuse("no mode given (demo or interactive)");
  }
  const std::string mode = argv[1];
  if (mode != "demo" && mode != "interactive") {
    return Misuse("unknown mode '" + mode + "' (demo or interactive)");
  }
  // Option values by name without the dashes: "--host opendeck" is stored as flags["host"] =
  // "opendeck". An option given twice keeps its last value.
  std::map<std::string, std::string> flags;
  bool full = false;
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (name == "--full") {
      full = true;
      continue;
    }
    // --port is taken by both modes, as it always was (the demo's host picks its own).
    const bool known = name == "--plugin" || name == "--port" || name == "--language" ||
                       name == "--audio" || name == "--host" ||
                       (mode == "demo" && name == "--record");
    if (!known) {
      // rfind with position 0 can only match at the start, so this is a prefix test: "-x" is
      // reported as an option, "x" as a stray argument.
      return Misuse(name.rfind("-", 0) == 0
                        ? "unknown option '" + name + "' for " + mode
                        : "unexpected argument '" + name + "' (options start with --)");
    }
    if (i + 1 >= argc) {
      return Misuse("option " + name + " needs a value");
    }
    // The next argument is taken as the value whatever it looks like, so "--plugin --full" names
    // an executable "--full" and leaves full false. The ++i keeps the loop from reading the value
    // as an option.
    flags[name.substr(2)] = argv[++i];
  }
  std::string language = flags.count("language") ? flags["language"] : "en";
  AudioChoice audio;
  try {
    // operator[] adds an empty entry for a missing option, so ChooseAudio gets an empty string
    // when --audio was not given, and count() cannot tell the two cases apart from here on.
    audio = ChooseAudio(flags["audio"]);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "fakehost: %s\n", e.what());
    return kMisuse;
  }
  const std::optional<HostProfile> host =
      HostProfile::Named(flags.count("host") ? flags["host"] : "streamdeck");
  if (!host) {
    return Misuse("--host " + flags["host"] + ": unknown host (streamdeck or opendeck)");
  }

  if (mode == "demo") {
    // Only demo insists on a plug-in; interactive passes on an empty path when none was given. The
    // test must come before flags["plugin"] is read, as that read would create the entry.
    if (!flags.count("plugin")) {
      return Misuse("demo needs --plugin <hushkey-executable>");
    }
    return RunDemo({flags["plugin"], language, full, flags["record"], audio, *host});
  }
  InteractiveOptions options;
  options.pluginExe = flags["plugin"];
  options.language = language;
  options.audio = audio;
  options.full = full;
  options.host = *host;
  if (flags.count("port")) {
    try {
      // WholeNumber checks the range before the cast narrows the value; without that, 70000 would
      // silently become port 4464.
      options.port = static_cast<uint16_t>(WholeNumber(flags["port"], "port", 0, 65535));
    } catch (const std::invalid_argument&) {
      // One message serves both of WholeNumber's errors, text that is no number and a number out
      // of range, so the exception's own text is dropped.
      std::fprintf(stderr,
                   "fakehost: --port %s: not a port number (0 to 65535; 0 picks a free one)\n",
                   flags["port"].c_str());
      return kMisuse;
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
