// Figures of the real executable on a PulseAudio daemon of its own, under the
// fake host:
//   - the delay from another client's pa_context_set_source_mute to the key's
//     "setState" at the host (p50, p99), beside the daemon's own round trip
//     for a mute query by the same client, measured in the same run;
//   - the plug-in's CPU time (utime + stime from /proc/<pid>/stat) while it
//     sits idle with 32 keys placed.
// Usage: pulse-latency-bench [changes] [idle seconds]   (default 200 60)
#include <fmt/format.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

#include "Sources/ActionUUIDs.h"
#include "bench/BenchFigures.h"
#include "tools/fakehost/FakeHost.h"
#include "tools/fakehost/PluginProcess.h"
#include "tools/pulsedaemon/PulseDaemon.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

const std::string& kToggle = ActionUUIDs::Toggle;
const std::string& kMute = ActionUUIDs::Mute;
const std::string kDefaultInput = "com.velquist.calmline.deviceIds.defaultInput";
const std::string kMic = "bench_mic";
const std::string kWebcam = "bench_webcam";

[[noreturn]] void Fail(const std::string& what) { FailBenchmark("pulse-latency-bench", what); }

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Another program on the same server: a plain libpulse client that waits for
// each of its operations.
class OutsideClient {
 public:
  explicit OutsideClient(const std::string& server) : loop_(pa_mainloop_new()) {
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "pulse-latency-bench");
    if (pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      Fail("cannot connect");
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) Fail("the connection failed");
      pa_mainloop_iterate(loop_, 1, nullptr);
    }
  }
  ~OutsideClient() {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_mainloop_free(loop_);
  }

  // Issues the change and returns at once: the moment of the call is t0.
  void SetSourceMute(const std::string& name, bool muted) {
    Finish(pa_context_set_source_mute_by_name(context_, name.c_str(), muted, nullptr, nullptr),
           false);
  }
  // Waits for what was issued (the server's acknowledgements).
  void Drain() {
    for (pa_operation* operation : pending_) Finish(operation, true);
    pending_.clear();
  }
  // One mute query, waited for.
  bool QuerySourceMute(const std::string& name) {
    bool muted = false;
    Finish(pa_context_get_source_info_by_name(
               context_, name.c_str(),
               [](pa_context*, const pa_source_info* info, int eol, void* flag) {
                 if (eol == 0 && info != nullptr) *static_cast<bool*>(flag) = info->mute != 0;
               },
               &muted),
           true);
    return muted;
  }

 private:
  void Finish(pa_operation* operation, bool wait) {
    if (operation == nullptr) Fail("a request failed");
    if (!wait) {
      pa_mainloop_iterate(loop_, 0, nullptr);  // sends it
      pending_.push_back(operation);
      return;
    }
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
      pa_mainloop_iterate(loop_, 1, nullptr);
    pa_operation_unref(operation);
  }

  pa_mainloop* loop_;
  pa_context* context_ = nullptr;
  std::vector<pa_operation*> pending_;
};

// utime + stime of a process, in milliseconds.
double CpuMillis(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::vector<std::string> values;
  for (std::string field; fields >> field;) values.push_back(field);
  if (values.size() < 13) Fail("cannot read /proc/" + std::to_string(pid) + "/stat");
  const double ticks = std::stod(values[11]) + std::stod(values[12]);  // fields 14 and 15
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool IsStateOf(const FakeHost::Message& message, const std::string& context, int state) {
  const json j = json::parse(message.text, nullptr, false);
  return j.value("event", "") == "setState" && j.value("context", "") == context &&
         j["payload"].value("state", -1) == state;
}

}  // namespace

int main(int argc, char** argv) {
  const int changes = argc > 1 ? std::atoi(argv[1]) : 200;
  const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
  if (!PulseDaemon::Available(PulseServerKind::PulseAudio))
    Fail("pulseaudio or pactl is not installed");

  PulseDaemon daemon(PulseServerKind::PulseAudio, HUSHKEY_BENCH_SCRATCH,
                     {{{"bench_speakers", "Bench Speakers"}},
                      {{kMic, "Bench Microphone"}, {kWebcam, "Bench Webcam"}},
                      "bench_speakers",
                      kMic});
  if (!daemon.Start()) Fail("the daemon did not come up: " + daemon.Failure());

  FakeHost host;
  PluginProcess plugin(
      HostCommandLine(HUSHKEY_EXECUTABLE, host.Port(), "bench-uuid", DefaultInfoJson()),
      {{"HUSHKEY_AUDIO_SCENARIO", ""},
       {"PULSE_SERVER", daemon.Server()},
       {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
  if (!host.WaitForMessageCount(1, 20s)) Fail("the plug-in did not register");

  // One toggle key on the microphone: state 1 while unmuted, 0 while muted.
  const json settings = {{"deviceID", kMic}};
  size_t from = host.MessageCount();
  host.SendEvent(FakeHost::KeyEvent("willAppear", kToggle, "k0", settings));
  if (!host.WaitFor([](const FakeHost::Message& m) { return IsStateOf(m, "k0", 1); }, 20s, from)) {
    Fail("the key did not show the microphone");
  }

  OutsideClient client(daemon.Server());
  std::vector<double> delays, roundTrips;
  for (int i = 0; i < changes; ++i) {
    const bool mute = i % 2 == 0;
    from = host.MessageCount();
    const auto issued = Clock::now();
    client.SetSourceMute(kMic, mute);
    const auto at = host.WaitFor(
        [&](const FakeHost::Message& m) { return IsStateOf(m, "k0", mute ? 0 : 1); }, 20s, from);
    if (!at) Fail(fmt::format("change {} never reached the key", i));
    delays.push_back(Millis(host.Messages()[*at].at - issued));
    client.Drain();

    const auto asked = Clock::now();
    if (client.QuerySourceMute(kMic) != mute) Fail("the daemon does not have the flag");
    roundTrips.push_back(Millis(Clock::now() - asked));
  }
  const Percentiles delay = PercentilesOf(delays), roundTrip = PercentilesOf(roundTrips);
  std::printf(
      "outside mute change to the key's setState at the host: p50 %.3f ms, p99 %.3f ms (%d "
      "changes)\n",
      delay.p50, delay.p99, changes);
  std::printf(
      "daemon round trip of a mute query, same client and run: p50 %.3f ms, p99 %.3f ms (%d "
      "queries)\n",
      roundTrip.p50, roundTrip.p99, changes);

  // 32 keys placed: toggles and mutes on both sources, some following the default.
  from = host.MessageCount();
  for (int i = 1; i < 32; ++i) {
    const std::string device = i % 4 == 0 ? kDefaultInput : (i % 2 == 0 ? kWebcam : kMic);
    host.SendEvent(FakeHost::KeyEvent("willAppear", i % 3 == 0 ? kMute : kToggle,
                                      fmt::format("k{}", i), {{"deviceID", device}}));
  }
  const size_t expected = from + 31 * 2 + 1;  // two states each, and k1's creation log (at least)
  if (!host.WaitForMessageCount(expected, 20s)) Fail("the keys did not all appear");
  std::this_thread::sleep_for(2s);  // let start-up work end before measuring

  const double pluginBefore = CpuMillis(plugin.Pid()), daemonBefore = CpuMillis(daemon.Pid());
  const size_t messagesBefore = host.MessageCount();
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const double pluginCpu = CpuMillis(plugin.Pid()) - pluginBefore,
               daemonCpu = CpuMillis(daemon.Pid()) - daemonBefore;
  std::printf(
      "plug-in CPU time while idle for %d s with 32 keys placed: %.0f ms (utime+stime), %zu "
      "messages sent\n",
      idleSeconds, pluginCpu, host.MessageCount() - messagesBefore);
  std::printf("the daemon's CPU time over the same %d s: %.0f ms\n", idleSeconds, daemonCpu);

  host.CloseConnection();
  if (plugin.WaitForExit(20s) != std::optional<int>(0)) Fail("the plug-in did not end cleanly");
  return 0;
}
