// `fakehost demo`: starts the plug-in, places a Mute, an Unmute and a
// push-to-talk Toggle key, a dial, two hard-mute keys and an App microphone
// key, plays them, asks for the programs that record and the device list,
// marks the scenario's outside events as they happen and closes the link,
// printing each message of the conversation as it happens.
#pragma once

#include <string>

#include "PluginLaunch.h"

struct DemoOptions {
  std::string pluginExe;
  std::string language = "en";
  // Print the device list and images in full rather than shortened.
  bool full = false;
  // When not empty: the file that receives the whole conversation in full.
  std::string recordPath;
  AudioChoice audio;
  HostProfile host;  // which host application the fake one speaks like
};

// 0 when the plug-in registered, and exited with 0 after the host closed the link.
int RunDemo(const DemoOptions& options);
