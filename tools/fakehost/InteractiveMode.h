// `fakehost interactive`: a host driven line by line from stdin (a terminal or
// a pipe), printing every message as it comes. Property-inspector pages may
// connect as further clients; the host routes between them and the plug-in.
#pragma once

#include <cstdint>
#include <string>

#include "PluginLaunch.h"

struct InteractiveOptions {
  std::string pluginExe;  // empty: print the command line and wait for a plug-in
  uint16_t port = 0;      // 0: the system picks
  std::string language = "en";
  AudioChoice audio;
  // Print images in full rather than cut to their first characters.
  bool full = false;
  HostProfile host;  // which host application the fake one speaks like
};

// The plug-in's exit code when the tool started it, else 0 (2 on a start failure).
int RunInteractive(const InteractiveOptions& options);
