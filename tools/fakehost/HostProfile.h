// Which host application the fake host speaks like: the Stream Deck
// application (the default) or OpenDeck. They differ in what they hand the
// plug-in at start, in the members of their key events, in their contexts,
// in how they end the plug-in and in which of its messages they can decode.
//
//   const HostProfile host = *HostProfile::Named("opendeck");
//   host.PluginId("/opt/p/com.velquist.hushkey.sdPlugin/bin/hushkey");  //
//   "com.velquist.hushkey.sdPlugin" FakeHost::Options options; host.Configure(options);  // the
//   link as OpenDeck speaks it
#pragma once

#include <optional>
#include <string>

#include "tools/fakehost/FakeHost.h"

class HostProfile {
 public:
  enum class Kind { StreamDeck, OpenDeck };

  HostProfile() = default;
  explicit HostProfile(Kind kind) : kind(kind) {}
  // "streamdeck" or "opendeck"; nothing for another name.
  static std::optional<HostProfile> Named(const std::string& name);

  Kind Which() const { return kind; }
  bool IsOpenDeck() const { return kind == Kind::OpenDeck; }
  const char* Name() const { return IsOpenDeck() ? "opendeck" : "streamdeck"; }

  // The -pluginUUID argument for the executable at `exe`. The Stream Deck
  // application makes one up (kDemoPluginUuid); OpenDeck passes the plug-in
  // folder's name: the nearest folder of the executable's path whose name
  // ends in ".sdPlugin", else the executable's own folder.
  std::string PluginId(const std::string& exe) const;
  // The -info argument for one five-by-three deck "dev1". OpenDeck's says
  // platform "linux", its own version and a "devicePixelRatio" of 0.
  std::string InfoJson(const std::string& language) const;
  // The signal that ends the plug-in when the host reloads it (OpenDeck:
  // SIGKILL) and when the host quits (OpenDeck: SIGTERM); 0 for the Stream
  // Deck application, which closes the link and waits for the plug-in to end.
  int ReloadSignal() const;
  int QuitSignal() const;

  // Sets `options` up to speak like this host on the link (contexts, key
  // events' members, refusals: tools/fakehost/OpenDeckWire.h).
  void Configure(FakeHost::Options& options) const;

 private:
  Kind kind = Kind::StreamDeck;
};
