// `fakehost demo`: starts the plug-in, places a Mute, an Unmute and a
// push-to-talk Toggle key, presses each, asks for the device list and closes
// the link, printing each message of the conversation as it happens.
#pragma once

#include <string>

struct DemoOptions {
  std::string pluginExe;
  std::string language = "en";
  // Print the device list in full rather than as a one-line summary.
  bool full = false;
  // When not empty: the file that receives the whole conversation in full.
  std::string recordPath;
};

// 0 when the plug-in registered, and exited with 0 after the host closed the link.
int RunDemo(const DemoOptions& options);
