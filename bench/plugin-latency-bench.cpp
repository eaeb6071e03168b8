// Figures of the real executable under the fake host, on loopback, with the
// built-in simulated audio system:
//   - the host-observed round trip from a toggle key's "keyUp" to its
//     "setState" (p50, p99), beside a bare WebSocket echo through the same
//     host in the same run, and their ratio;
//   - the resident memory of an idle plug-in with 32 keys placed;
//   - the time from process start to the registration message.
// Usage: plugin-latency-bench [presses]   (default 10000)
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Sources/ActionUUIDs.h"
#include "bench/BenchFigures.h"
#include "sdk/ESDWebSocket.h"
#include "tools/fakehost/FakeHost.h"
#include "tools/fakehost/PluginProcess.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string& kToggle = ActionUUIDs::Toggle;
const std::string kMicSetting = "com.velquist.calmline.deviceIds.defaultInput";

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

[[noreturn]] void Fail(const std::string& what) { FailBenchmark("plugin-latency-bench", what); }

// A plug-in process connected and registered.
struct RunningPlugin {
  FakeHost host;
  std::unique_ptr<PluginProcess> process;
  Clock::duration startToRegistration{};

  RunningPlugin() {
    const auto started = Clock::now();
    process = std::make_unique<PluginProcess>(
        HostCommandLine(HUSHKEY_EXECUTABLE, host.Port(), "bench-uuid", DefaultInfoJson()),
        std::map<std::string, std::string>{{"HUSHKEY_AUDIO_SCENARIO", "builtin"}});
    if (!host.WaitForMessageCount(1, 20s)) Fail("no registration");
    startToRegistration = host.Messages()[0].at - started;
  }
  ~RunningPlugin() {
    host.CloseConnection();
    process->WaitForExit(20s);
  }
  // Waits for the next message after `from`; returns its index.
  size_t WaitAfter(size_t from) {
    if (!host.WaitForMessageCount(from + 1, 20s)) Fail("no reply");
    return from;
  }
};

std::vector<double> ToggleRoundTrips(RunningPlugin& plugin, int presses) {
  const nlohmann::json settings = {{"deviceID", kMicSetting}, {"feedbackSounds", false}};
  plugin.host.SendEvent(FakeHost::KeyEvent("willAppear", kToggle, "k", settings));
  // The action's creation line, then its state shown twice.
  size_t seen = plugin.WaitAfter(plugin.WaitAfter(plugin.WaitAfter(1) + 1) + 1) + 1;
  const std::string keyUp = FakeHost::KeyEvent("keyUp", kToggle, "k", settings).dump();
  std::vector<double> samples;
  samples.reserve(presses);
  for (int i = 0; i < presses; ++i) {
    const auto sent = Clock::now();
    plugin.host.SendText(keyUp);
    const size_t index = plugin.WaitAfter(seen);
    const FakeHost::Message reply = plugin.host.Messages()[index];
    if (reply.text.find("\"setState\"") == std::string::npos)
      Fail("unexpected reply " + reply.text);
    samples.push_back(Micros(reply.at - sent));
    seen = index + 1;
  }
  return samples;
}

// A bare WebSocket client that echoes every text back, through the same kind
// of host: the floor that the plug-in's round trip is compared with.
std::vector<double> EchoRoundTrips(int count) {
  FakeHost host;
  WebsocketClient client;
  client.clear_access_channels(websocketpp::log::alevel::all);
  client.clear_error_channels(websocketpp::log::elevel::all);
  client.init_asio();
  client.set_message_handler(
      [&client](websocketpp::connection_hdl hdl, WebsocketClient::message_ptr msg) {
        websocketpp::lib::error_code ec;
        client.send(hdl, msg->get_payload(), websocketpp::frame::opcode::text, ec);
      });
  websocketpp::lib::error_code ec;
  auto connection = client.get_connection(fmt::format("ws://127.0.0.1:{}", host.Port()), ec);
  if (ec) Fail("echo client: " + ec.message());
  client.connect(connection);
  std::thread io([&client] { client.run(); });
  if (!host.WaitForConnection(20s)) Fail("echo client did not connect");

  const std::string text =
      FakeHost::KeyEvent("keyUp", kToggle, "k", {{"deviceID", kMicSetting}}).dump();
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    const auto sent = Clock::now();
    host.SendText(text);
    if (!host.WaitForMessageCount(static_cast<size_t>(i) + 1, 20s)) Fail("no echo");
    samples.push_back(Micros(host.Messages()[i].at - sent));
  }
  host.CloseConnection();
  io.join();
  return samples;
}

long ResidentKilobytes(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::atoi(argv[1]) : 10000;

  std::vector<double> toggle;
  {
    RunningPlugin plugin;
    toggle = ToggleRoundTrips(plugin, presses);
  }
  const std::vector<double> echo = EchoRoundTrips(presses);
  const Percentiles t = PercentilesOf(toggle), e = PercentilesOf(echo);
  fmt::print("keyUp -> setState round trip over {} presses: p50 {:.1f} us, p99 {:.1f} us\n",
             presses, t.p50, t.p99);
  fmt::print("bare WebSocket echo, same host, {} messages:   p50 {:.1f} us, p99 {:.1f} us\n",
             presses, e.p50, e.p99);
  fmt::print("ratio plug-in / echo: p50 {:.2f}, p99 {:.2f}\n", t.p50 / e.p50, t.p99 / e.p99);

  {
    RunningPlugin plugin;
    const nlohmann::json settings = {{"deviceID", kMicSetting}};
    for (int i = 0; i < 32; ++i) {
      plugin.host.SendEvent(
          FakeHost::KeyEvent("willAppear", kToggle, fmt::format("key{}", i), settings));
    }
    if (!plugin.host.WaitForMessageCount(1 + 32 * 3, 20s)) Fail("keys did not appear");
    std::this_thread::sleep_for(1s);
    fmt::print("resident memory, idle with 32 keys: {} KiB\n",
               ResidentKilobytes(plugin.process->Pid()));
  }

  std::vector<double> starts;
  for (int i = 0; i < 20; ++i) {
    RunningPlugin plugin;
    starts.push_back(Micros(plugin.startToRegistration) / 1000.0);
  }
  const Percentiles s = PercentilesOf(starts);
  fmt::print("process start -> registration message over 20 starts: p50 {:.1f} ms, p99 {:.1f} ms\n",
             s.p50, s.p99);
  return 0;
}
