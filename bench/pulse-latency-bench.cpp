// Figures of the real executable on a PulseAudio daemon of its own, each
// beside its floor measured in the same run:
//   - the delay from an outside pa_context_set_source_mute to the key's
//     "setState" at the host (p50, p99), beside the floor peer
//     (pulse-floor-peer): a plain libpulse subscriber on the plug-in's own
//     stack that reads the changed source and sends one message of the same
//     size; the floor peer also reports when the event itself and the info
//     reached it, so the bare event delay is printed too;
//   - press -> source muted: the delay from the host's "keyUp" to a Mute key
//     to the server's change event for the source, beside the bare client
//     (pulse-bare-muter): a libpulse client on the same stack, in its own
//     process, that sets the same source's flag when it reads a byte from a
//     pipe. Presses and bytes interleave; each mute is undone the same way
//     (an Unmute key, a '0' byte) before the other side's turn;
//   - the plug-in's CPU time (utime + stime from /proc/<pid>/stat) while it
//     sits idle with 32 keys placed.
// The host is this one thread (BenchHost, and libpulse's plain main loop for
// the changes): a time is taken just before the change is issued and just
// after the last byte of the awaited frame. Changes alternate: one for the
// plug-in's microphone, one for the floor's webcam source; both processes see
// and read every change.
// For press -> source muted, the start is taken here just before the write()
// of the "keyUp" frame or of the pipe's byte, and the end in a separate
// subscriber process (a second pulse-floor-peer on the microphone), in its
// libpulse subscription callback on its main-loop thread, as the event
// arrives; both are std::chrono::steady_clock (CLOCK_MONOTONIC, one clock for
// every process). The subscriber reports its times at the end; each change is
// waited for through its message to the host before the next is started.
// Usage: pulse-latency-bench [changes] [idle seconds] [--neighbour]
//   (default 200 60; --neighbour: a CPU-bound process runs beside it all along)
#include <fcntl.h>
#include <fmt/format.h>
#include <pulse/pulseaudio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Sources/actions/ActionUUIDs.h"
#include "bench/BenchFigures.h"
#include "bench/BenchHost.h"
#include "bench/CpuNeighbour.h"
#include "bench/PluginLaunch.h"
#include "bench/StolenTime.h"
#include "tools/fakehost/FakeHost.h"
#include "tools/fakehost/PluginProcess.h"
#include "tools/pulsedaemon/PulseDaemon.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

const std::string& kToggle = ActionUUIDs::kToggle;
const std::string& kMute = ActionUUIDs::kMute;
const std::string kDefaultInput = "com.velquist.calmline.deviceIds.defaultInput";
const std::string kMic = "bench_mic";
const std::string kWebcam = "bench_webcam";

[[noreturn]] void Fail(const std::string& what) { FailBenchmark("pulse-latency-bench", what); }

// Another program on the same server: a plain libpulse client that waits for
// each of its operations.
class OutsideClient {
 public:
  explicit OutsideClient(const std::string& server) : loop(pa_mainloop_new()) {
    context = pa_context_new(pa_mainloop_get_api(loop), "pulse-latency-bench");
    if (pa_context_connect(context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      Fail("cannot connect");
    }
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) {
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) {
        Fail("the connection failed");
      }
      pa_mainloop_iterate(loop, 1, nullptr);
    }
  }
  ~OutsideClient() {
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
  }

  // Issues the change and returns at once: the moment of the call is t0.
  void SetSourceMute(const std::string& name, bool muted) {
    Finish(pa_context_set_source_mute_by_name(context, name.c_str(), muted, nullptr, nullptr),
           false);
  }
  // Waits for what was issued (the server's acknowledgements).
  void Drain() {
    for (pa_operation* operation : pending) {
      Finish(operation, true);
    }
    pending.clear();
  }
  // One mute query, waited for.
  bool QuerySourceMute(const std::string& name) {
    bool muted = false;
    Finish(pa_context_get_source_info_by_name(
               context, name.c_str(),
               [](pa_context*, const pa_source_info* info, int eol, void* flag) {
                 if (eol == 0 && info != nullptr) {
                   *static_cast<bool*>(flag) = info->mute != 0;
                 }
               },
               &muted),
           true);
    return muted;
  }

 private:
  void Finish(pa_operation* operation, bool wait) {
    if (operation == nullptr) {
      Fail("a request failed");
    }
    if (!wait) {
      pa_mainloop_iterate(loop, 0, nullptr);  // sends it
      pending.push_back(operation);
      return;
    }
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
      pa_mainloop_iterate(loop, 1, nullptr);
    }
    pa_operation_unref(operation);
  }

  pa_mainloop* loop;
  pa_context* context = nullptr;
  std::vector<pa_operation*> pending;
};

// utime + stime of a process, in milliseconds.
double CpuMillis(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::vector<std::string> values;
  for (std::string field; fields >> field;) {
    values.push_back(field);
  }
  if (values.size() < 13) {
    Fail("cannot read /proc/" + std::to_string(pid) + "/stat");
  }
  const double ticks = std::stod(values[11]) + std::stod(values[12]);  // fields 14 and 15
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool IsStateOf(const std::string& text, const std::string& context, int state) {
  const json j = json::parse(text, nullptr, false);
  return j.is_object() && j.value("event", "") == "setState" && j.value("context", "") == context &&
         j.contains("payload") && j["payload"].value("state", -1) == state;
}

// A child process connected to the host, its registration read.
struct Child {
  std::unique_ptr<PluginProcess> process;
  BenchHost::Peer peer;
  ~Child() {
    peer.Close();
    if (process) {
      process->WaitForExit(std::chrono::seconds(10));
    }
  }
};

std::unique_ptr<Child> Start(BenchHost& host, const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& environment) {
  auto child = std::make_unique<Child>();
  child->process = std::make_unique<PluginProcess>(argv, environment);
  child->peer = host.Accept();
  if (child->peer.ReceiveText().find("\"registerPlugin\"") == std::string::npos) {
    Fail("not a registration");
  }
  return child;
}

// Reads frames until the expected state of `context`; returns the time since `from`.
double WaitForState(BenchHost::Peer& peer, const std::string& context, int state,
                    BenchHost::Clock::time_point from) {
  for (;;) {
    const std::string& text = peer.ReceiveText();
    if (IsStateOf(text, context, state)) {
      return BenchHost::MicrosSince(from) / 1000.0;
    }
  }
}

std::int64_t Nanos(BenchHost::Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// The "<event ns> <info ns>" lines of a pulse-floor-peer's report.
std::vector<std::pair<std::int64_t, std::int64_t>> ReportOf(Child& subscriber) {
  subscriber.peer.Send("report");
  std::istringstream report(subscriber.peer.ReceiveText());
  std::vector<std::pair<std::int64_t, std::int64_t>> arrivals;
  for (std::int64_t event, info; report >> event >> info;) {
    arrivals.emplace_back(event, info);
  }
  return arrivals;
}

struct PressFigures {
  std::vector<double> plugin, bare;  // ms from keyUp or byte to the server's event
};

// Press -> source muted, interleaved: a Mute press, an Unmute press, a '1'
// and a '0' to the bare client; only the mutes are figures. Every change is
// waited for at the subscriber (its message to the host) before the next.
PressFigures MeasurePresses(BenchHost& host, Child& plugin, const std::string& server, int presses,
                            int warmUp) {
  const std::string fifoPath = std::string(HUSHKEY_BENCH_SCRATCH) + "/bare-muter.fifo";
  ::unlink(fifoPath.c_str());
  if (::mkfifo(fifoPath.c_str(), 0600) != 0) {
    Fail("cannot make " + fifoPath);
  }
  // Read and write: the open does not wait for the reader, and bytes wait for it.
  const int fifo = ::open(fifoPath.c_str(), O_RDWR);
  if (fifo < 0) {
    Fail("cannot open " + fifoPath);
  }
  PluginProcess bare({HUSHKEY_PULSE_BARE_MUTER, server, kMic, fifoPath}, {});
  std::unique_ptr<Child> subscriber =
      Start(host, {HUSHKEY_PULSE_FLOOR_PEER, std::to_string(host.Port()), server, kMic}, {});

  const json settings = {{"deviceID", kMic}, {"feedbackSounds", false}};
  plugin.peer.Send(FakeHost::KeyEvent("willAppear", kMute, "press-mute", settings).dump());
  plugin.peer.Send(
      FakeHost::KeyEvent("willAppear", ActionUUIDs::kUnmute, "press-unmute", settings).dump());
  while (plugin.peer.WaitForFrame(std::chrono::milliseconds(300))) {
    plugin.peer.ReceiveText();
  }
  const std::string muteUp = FakeHost::KeyEvent("keyUp", kMute, "press-mute", settings).dump();
  const std::string unmuteUp =
      FakeHost::KeyEvent("keyUp", ActionUUIDs::kUnmute, "press-unmute", settings).dump();
  const auto write = [&](char byte) {
    if (::write(fifo, &byte, 1) != 1) {
      Fail("cannot write to the bare client's pipe");
    }
  };
  // The subscriber's message for the flag; the plug-in's key states are read
  // along the way so that its link never fills.
  const auto settled = [&](bool muted) {
    WaitForState(subscriber->peer, "k0", muted ? 0 : 1, BenchHost::Now());
    while (plugin.peer.WaitForFrame(std::chrono::milliseconds(0))) {
      plugin.peer.ReceiveText();
    }
  };

  std::vector<BenchHost::Clock::time_point> pluginStarts, bareStarts;
  for (int i = 0; i < warmUp + presses; ++i) {
    auto started = BenchHost::Now();
    plugin.peer.Send(muteUp);
    settled(true);
    pluginStarts.push_back(started);
    plugin.peer.Send(unmuteUp);
    settled(false);

    started = BenchHost::Now();
    write('1');
    settled(true);
    bareStarts.push_back(started);
    write('0');
    settled(false);
  }
  // Four changes per round, in order: plug-in mute, unmute, bare mute, unmute.
  const auto arrivals = ReportOf(*subscriber);
  const size_t rounds = static_cast<size_t>(warmUp + presses);
  if (arrivals.size() < 4 * rounds) {
    Fail("the subscriber reported too few changes");
  }
  const size_t first = arrivals.size() - 4 * rounds;
  PressFigures figures;
  for (size_t round = static_cast<size_t>(warmUp); round < rounds; ++round) {
    figures.plugin.push_back(
        static_cast<double>(arrivals[first + 4 * round].first - Nanos(pluginStarts[round])) / 1e6);
    figures.bare.push_back(
        static_cast<double>(arrivals[first + 4 * round + 2].first - Nanos(bareStarts[round])) /
        1e6);
  }
  ::close(fifo);  // the bare client reads the end and exits
  bare.WaitForExit(std::chrono::seconds(10));
  ::unlink(fifoPath.c_str());
  return figures;
}

void PrintRow(const char* what, const std::vector<double>& samples) {
  const Percentiles p = PercentilesOf(samples);
  std::printf("  %-52s p50 %7.3f ms   p99 %7.3f ms\n", what, p.p50, p.p99);
}

}  // namespace

int main(int argc, char** argv) {
  const CpuNeighbour neighbour(TakeNeighbourFlag(argc, argv));
  const StolenTime stolen;
  const int changes = argc > 1 ? std::atoi(argv[1]) : 200;
  const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
  constexpr int kWarmUp = 10;
  if (changes < 1) {
    Fail("changes must be at least 1");
  }
  if (!PulseDaemon::Available(PulseServerKind::PulseAudio)) {
    Fail("pulseaudio or pactl is not installed");
  }

  PulseDaemon daemon(PulseServerKind::PulseAudio, HUSHKEY_BENCH_SCRATCH,
                     {{{"bench_speakers", "Bench Speakers"}},
                      {{kMic, "Bench Microphone"}, {kWebcam, "Bench Webcam"}},
                      "bench_speakers",
                      kMic});
  if (!daemon.Start()) {
    Fail("the daemon did not come up: " + daemon.Failure());
  }

  BenchHost host;
  std::unique_ptr<Child> plugin = Start(host, BenchCommandLine(HUSHKEY_EXECUTABLE, host.Port()),
                                        PulseAudioEnvironment(daemon.Server()));
  std::unique_ptr<Child> floor = Start(
      host, {HUSHKEY_PULSE_FLOOR_PEER, std::to_string(host.Port()), daemon.Server(), kWebcam}, {});

  // One toggle key on the microphone: state 1 while unmuted, 0 while muted.
  const json settings = {{"deviceID", kMic}};
  plugin->peer.Send(FakeHost::KeyEvent("willAppear", kToggle, "k0", settings).dump());
  WaitForState(plugin->peer, "k0", 1, BenchHost::Now());
  while (plugin->peer.WaitForFrame(std::chrono::milliseconds(300))) {
    plugin->peer.ReceiveText();
  }

  OutsideClient client(daemon.Server());
  std::vector<double> pluginDelays, floorDelays;
  std::vector<std::int64_t> floorIssued;  // ns, for the floor's own report
  for (int i = 0; i < kWarmUp + changes; ++i) {
    const bool mute = i % 2 == 0;
    const bool measured = i >= kWarmUp;
    auto issued = BenchHost::Now();
    client.SetSourceMute(kMic, mute);
    const double pluginDelay = WaitForState(plugin->peer, "k0", mute ? 0 : 1, issued);
    client.Drain();

    issued = BenchHost::Now();
    client.SetSourceMute(kWebcam, mute);
    const double floorDelay = WaitForState(floor->peer, "k0", mute ? 0 : 1, issued);
    client.Drain();
    if (measured) {
      pluginDelays.push_back(pluginDelay);
      floorDelays.push_back(floorDelay);
      floorIssued.push_back(Nanos(issued));
    }
  }

  // When the event and the info reached the floor, in its own words.
  auto arrivals = ReportOf(*floor);
  if (arrivals.size() < floorIssued.size()) {
    Fail("the floor peer reported too few changes");
  }
  arrivals.erase(arrivals.begin(),
                 arrivals.end() - static_cast<std::ptrdiff_t>(floorIssued.size()));
  std::vector<double> eventDelays, infoDelays;
  for (size_t i = 0; i < floorIssued.size(); ++i) {
    eventDelays.push_back(static_cast<double>(arrivals[i].first - floorIssued[i]) / 1e6);
    infoDelays.push_back(static_cast<double>(arrivals[i].second - floorIssued[i]) / 1e6);
  }

  // The microphone live, as the presses expect it.
  client.SetSourceMute(kMic, false);
  client.Drain();
  while (plugin->peer.WaitForFrame(std::chrono::milliseconds(300))) {
    plugin->peer.ReceiveText();
  }
  const PressFigures presses = MeasurePresses(host, *plugin, daemon.Server(), changes, kWarmUp);
  plugin->peer.Send(
      FakeHost::KeyEvent("willDisappear", kMute, "press-mute", json::object()).dump());
  plugin->peer.Send(
      FakeHost::KeyEvent("willDisappear", ActionUUIDs::kUnmute, "press-unmute", json::object())
          .dump());

  std::printf("%s; %s\n", neighbour.Description(), stolen.Line().c_str());
  std::printf("outside mute change -> the key's state at the host, %d changes each, interleaved\n",
              changes);
  PrintRow("plug-in: setState at the host", pluginDelays);
  PrintRow("floor peer: its message at the host (same stack)", floorDelays);
  PrintRow("  of which: the event reached the subscriber", eventDelays);
  PrintRow("  of which: the source's info reached the subscriber", infoDelays);
  const Percentiles p = PercentilesOf(pluginDelays), f = PercentilesOf(floorDelays),
                    e = PercentilesOf(eventDelays);
  std::printf("  ratio plug-in / floor peer: p50 %.2f, p99 %.2f   (goal: p50 <= 1.5)\n",
              p.p50 / f.p50, p.p99 / f.p99);
  std::printf("  ratio plug-in / the bare event: p50 %.2f, p99 %.2f\n", p.p50 / e.p50,
              p.p99 / e.p99);

  std::printf(
      "press -> source muted (keyUp or pipe byte here, the server's event in a separate "
      "subscriber), %d each, interleaved\n",
      changes);
  PrintRow("plug-in: keyUp to a Mute key", presses.plugin);
  PrintRow("bare client: a byte on its pipe", presses.bare);
  const Percentiles pp = PercentilesOf(presses.plugin), pb = PercentilesOf(presses.bare);
  std::printf(
      "  ratio plug-in / bare client: p50 %.2f, p99 %.2f   (goal: p50 <= 1.2, p99 <= 1.5)\n",
      pp.p50 / pb.p50, pp.p99 / pb.p99);

  // 32 keys placed: toggles and mutes on both sources, some following the default.
  for (int i = 1; i < 32; ++i) {
    const std::string device = i % 4 == 0 ? kDefaultInput : (i % 2 == 0 ? kWebcam : kMic);
    plugin->peer.Send(FakeHost::KeyEvent("willAppear", i % 3 == 0 ? kMute : kToggle,
                                         "k" + std::to_string(i), {{"deviceID", device}})
                          .dump());
  }
  while (plugin->peer.WaitForFrame(std::chrono::milliseconds(2000))) {
    plugin->peer.ReceiveText();
  }

  const double pluginBefore = CpuMillis(plugin->process->Pid()),
               daemonBefore = CpuMillis(daemon.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const double pluginCpu = CpuMillis(plugin->process->Pid()) - pluginBefore,
               daemonCpu = CpuMillis(daemon.Pid()) - daemonBefore;
  size_t idleMessages = 0;
  while (plugin->peer.WaitForFrame(std::chrono::milliseconds(100))) {
    plugin->peer.ReceiveText();
    ++idleMessages;
  }
  std::printf(
      "plug-in CPU time while idle for %d s with 32 keys placed: %.0f ms (utime+stime), %zu "
      "messages sent\n",
      idleSeconds, pluginCpu, idleMessages);
  std::printf("the daemon's CPU time over the same %d s: %.0f ms\n", idleSeconds, daemonCpu);
  return 0;
}
