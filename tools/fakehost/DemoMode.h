// `fakehost demo`: starts the plug-in, places a Mute, an Unmute and a
// push-to-talk Toggle key, presses each, asks for the device list, closes the
// link and prints the whole conversation.
#pragma once

#include <string>

struct DemoOptions {
  std::string pluginExe;
  std::string language = "en";
};

// 0 when the plug-in registered, and exited with 0 after the host closed the link.
int RunDemo(const DemoOptions& options);
