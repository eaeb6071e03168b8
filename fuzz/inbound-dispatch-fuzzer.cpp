// The inbound path as the host drives it: each input is lines, each line one
// host message through the dispatcher, the router and the actions, on the
// built-in simulated audio system. A line that starts with '!' is an outside
// change of the audio system instead, made as another program would:
//   !mute N   !unmute N   !remove N   !add N   !default N R
// with N an endpoint of the built-in set (0..3) and R a role (0..2). Audio
// notifications are delivered and their posted handlers run after each line.
//
// The link is a real connection manager whose connection has ended: its
// I/O context runs here, on the fuzzer's thread, so every command is
// serialised and then dropped, and nothing accumulates between inputs.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "Sources/plugin/QuellonStreamDeckPlugin.h"
#include "fuzz/DeadLink.h"
#include "sdk/ESDConnectionManager.h"
#include "sdk/ESDInboundDispatch.h"
#include "simaudio/SimulatedAudioSystem.h"
#include "tests/sdk/RecordingPlugin.h"

namespace {

struct Link {
  Link() {
    setenv("HUSHKEY_AUDIO_SCENARIO", "builtin", 1);
    initialPlugin = std::make_unique<QuellonStreamDeckPlugin>();
    manager = ManagerOnDeadLink(initialPlugin.get());
    io = manager->GetIOContext();
  }

  // Runs what is posted to the I/O context, audio notifications included.
  void Settle() {
    SimAudio::System().Flush();
    io->restart();
    io->poll();
  }

  std::unique_ptr<QuellonStreamDeckPlugin> initialPlugin;
  std::unique_ptr<ESDConnectionManager> manager;
  std::shared_ptr<asio::io_context> io;
};

void ApplyAudioEvent(const std::string& line) {
  auto& system = SimAudio::System();
  const SimAudio::Scenario builtin = SimAudio::BuiltinScenario();
  std::istringstream words(line.substr(1));
  std::string verb;
  unsigned index = 0;
  unsigned role = 0;
  words >> verb >> index >> role;
  const SimAudio::EndpointSetup& endpoint = builtin.endpoints[index % builtin.endpoints.size()];
  try {
    if (verb == "mute" || verb == "unmute") {
      system.SetMuted(endpoint.id, verb == "mute");
    } else if (verb == "remove") {
      system.RemoveEndpoint(endpoint.id);
    } else if (verb == "add") {
      system.AddEndpoint(endpoint);
    } else if (verb == "default") {
      system.SetDefault(endpoint.flow, static_cast<ERole>(role % 3), endpoint.id);
    }
  } catch (const std::exception&) {
    // An endpoint that is not there (any more), or already is.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Link* const link = new Link();
  SimAudio::System().Load(SimAudio::BuiltinScenario());
  auto plugin = std::make_unique<QuellonStreamDeckPlugin>();
  plugin->SetConnectionManager(link->manager.get());

  // The plug-in's way (key presses read in place, their payloads held from
  // line to line) must call the same handlers with the same arguments as
  // the bounded parse, line for line: each line goes both ways into a
  // recorder, and the calls are compared as text, which tells the numbers'
  // types apart.
  ESDInboundDispatcher dispatcher;
  ESDInboundDispatcher checkedDispatcher;
  const auto callsText = [](const RecordingPlugin& recorder) {
    return nlohmann::json(recorder.Calls())
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };

  std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '!') {
      ApplyAudioEvent(line);
    } else {
      RecordingPlugin viaDispatcher, viaBoundedParse;
      checkedDispatcher.Dispatch(line, viaDispatcher);
      DispatchInboundMessage(line, viaBoundedParse);
      const std::string viaDispatcherText = callsText(viaDispatcher);
      const std::string viaBoundedParseText = callsText(viaBoundedParse);
      if (viaDispatcherText != viaBoundedParseText) {
        std::fprintf(stderr, "the dispatcher and the bounded parse differ on: %s\n%s\n%s\n",
                     line.c_str(), viaDispatcherText.c_str(), viaBoundedParseText.c_str());
        std::abort();
      }
      // Posted, so that it runs on the I/O thread as a host message does.
      asio::post(*link->io, [&] { dispatcher.Dispatch(line, *plugin); });
    }
    link->Settle();
  }
  plugin.reset();
  link->Settle();
  return 0;
}
