// Figures of the real executable ended by a signal during a push-to-talk hold,
// on a PulseAudio daemon of its own, printed, never asserted: for SIGTERM,
// SIGINT and SIGHUP, the time from kill() to
//   - the server's report that the held source is muted again (a libpulse
//     subscriber of this program hears it);
//   - the host seeing the link closed;
//   - the process reaped (its exit polled every 5 ms, so up to 5 ms late).
// Each run starts a fresh plug-in; p50 and the maximum over the runs.
// Usage: signal-exit-figures [runs per signal]   (default 20)
#include <fmt/format.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Sources/actions/ActionUUIDs.h"
#include "bench/BenchFigures.h"
#include "bench/PluginLaunch.h"
#include "tools/fakehost/FakeHost.h"
#include "tools/fakehost/PluginProcess.h"
#include "tools/pulsedaemon/PulseDaemon.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

// One name ties three places together: the source the daemon creates, the one the watcher reads
// and the "deviceID" in the key's settings.
const std::string kMic = "bench_mic";

[[noreturn]] void Fail(const std::string& what) { FailBenchmark("signal-exit-figures", what); }

// Keeps fractions of a millisecond: 1,500 µs gives 1.5, where a cast to whole milliseconds would
// give 1.
double Ms(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// Hears every change of one source and keeps when its mute flag last changed.
class MuteWatcher {
 public:
  MuteWatcher(const std::string& server, const std::string& source)
      : loop(pa_threaded_mainloop_new()), source(source) {
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "signal-exit-figures");
    pa_context_set_state_callback(context, &MuteWatcher::OnState, this);
    pa_context_set_subscribe_callback(context, &MuteWatcher::OnEvent, this);
    // Connecting comes before the loop's thread starts, so no lock is needed yet.
    // PA_CONTEXT_NOAUTOSPAWN keeps libpulse from starting a daemon of its own when this one cannot
    // be reached.
    if (pa_context_connect(context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop) < 0) {
      Fail("cannot connect to the daemon");
    }
    const auto deadline = Clock::now() + 10s;
    while (true) {
      // The loop's thread is running by now and changes the context's state, so each look at it
      // takes the loop's lock, and the sleep below happens without it.
      pa_threaded_mainloop_lock(loop);
      const pa_context_state_t state = pa_context_get_state(context);
      pa_threaded_mainloop_unlock(loop);
      if (state == PA_CONTEXT_READY) {
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(state) || Clock::now() > deadline) {
        Fail("cannot connect to the daemon");
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  ~MuteWatcher() {
    // Stopping joins the loop's thread, so no callback can touch this object during the teardown
    // below. It must be called without the loop's lock. The context goes before the loop whose API
    // it uses.
    pa_threaded_mainloop_stop(loop);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_threaded_mainloop_free(loop);
  }

  // Sets the flag from here, as another program would, and waits for its report.
  void SetMuted(bool wanted) {
    // The loop's lock is released before the wait below: the report arrives through callbacks on
    // the loop's thread, which could not run while this thread held it.
    pa_threaded_mainloop_lock(loop);
    pa_operation_unref(
        pa_context_set_source_mute_by_name(context, source.c_str(), wanted, nullptr, nullptr));
    pa_threaded_mainloop_unlock(loop);
    if (!WaitForMuted(wanted)) {
      Fail("the source's flag did not change");
    }
  }

  // True once the flag is `muted` (waits at most 10 s).
  bool WaitForMuted(bool wanted) {
    std::unique_lock<std::mutex> lock(mutex);
    // Returns at once when the flag already has the wanted value. Before the first report `muted`
    // is empty and equals neither true nor false, so the wait goes on.
    return changed.wait_for(lock, 10s, [&] { return muted == wanted; });
  }
  Clock::time_point ChangedAt() {
    std::lock_guard<std::mutex> lock(mutex);
    return changedAt;
  }

 private:
  static void Unref(pa_operation* operation) {
    if (operation == nullptr) {
      Fail("libpulse refused an operation");
    }
    pa_operation_unref(operation);
  }
  // Libpulse's callbacks run on its main-loop thread.
  static void OnState(pa_context* context, void* self) {
    if (pa_context_get_state(context) != PA_CONTEXT_READY) {
      return;
    }
    // Subscribing before the first read leaves no gap: a change made after that read still raises
    // an event. The read itself gives `muted` its first value.
    pa_operation_unref(
        pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr));
    static_cast<MuteWatcher*>(self)->Read();
  }
  // The event's type and index are ignored; any source event leads to a fresh read of the one
  // source by name.
  static void OnEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
    static_cast<MuteWatcher*>(self)->Read();
  }
  // Only sends the query; the answer comes later on the loop's thread. Callers must hold the
  // loop's lock, as both callbacks above do by running on that thread.
  void Read() {
    Unref(pa_context_get_source_info_by_name(
        context, source.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* self) {
          // A successful query calls back once with the source and once more with a positive
          // `eol`; a failed one gives a negative `eol`. Neither of the latter two carries a flag.
          if (eol != 0 || info == nullptr) {
            return;
          }
          auto* watcher = static_cast<MuteWatcher*>(self);
          {
            std::lock_guard<std::mutex> lock(watcher->mutex);
            const bool nowMuted = info->mute != 0;
            // Events that leave the flag alone, such as a volume change, must not move the time.
            // The time is taken when the reply arrives, so it includes the query's round trip.
            if (watcher->muted != nowMuted) {
              watcher->muted = nowMuted;
              watcher->changedAt = Clock::now();
            }
          }
          watcher->changed.notify_all();
        },
        this));
  }

  pa_threaded_mainloop* loop;
  pa_context* context = nullptr;
  const std::string source;
  std::mutex mutex;  // guards muted and changedAt
  std::condition_variable changed;
  // Empty until the first reply.
  std::optional<bool> muted;
  Clock::time_point changedAt;
};

bool IsEvent(const FakeHost::Message& message, const std::string& event) {
  const json parsed = json::parse(message.text, nullptr, false);
  return parsed.is_object() && parsed.value("event", "") == event;
}

struct Run {
  double muted;
  double linkClosed;
  double reaped;
};

Run OneRun(PulseDaemon& daemon, MuteWatcher& watcher, FakeHost& host, const std::string& folder,
           int signal) {
  // Starting muted makes the hold's unmute a visible change, and the mute after the signal
  // another.
  watcher.SetMuted(true);
  // The host serves every run, so messages from earlier plug-ins are skipped by counting from
  // here, before the new one starts.
  const size_t from = host.MessageCount();
  PluginProcess plugin(BenchCommandLine(HUSHKEY_EXECUTABLE, host.Port()),
                       PulseAudioEnvironment(daemon.Server(), folder));
  if (!host.WaitForConnection(20s) || !host.WaitForMessageCount(from + 1, 20s)) {
    Fail("the plug-in did not register");
  }
  const json settings = {
      {"deviceID", kMic}, {"pressMode", "pushToTalk"}, {"feedbackSounds", false}};
  host.SendEvent(FakeHost::KeyEvent("willAppear", ActionUUIDs::kToggle, "ptt", settings));
  if (!host.WaitFor([](const FakeHost::Message& m) { return IsEvent(m, "setState"); }, 20s, from)) {
    Fail("the key showed no state");
  }
  // No "keyUp" follows: the hold is still on when the signal arrives.
  host.SendEvent(FakeHost::KeyEvent("keyDown", ActionUUIDs::kToggle, "ptt", settings));
  if (!watcher.WaitForMuted(false)) {
    Fail("the hold did not unmute the source");
  }

  // Read before kill(), so the figures include the call itself.
  const auto killed = Clock::now();
  ::kill(plugin.Pid(), signal);
  if (!host.WaitForDisconnect(10s)) {
    Fail("the link stayed up");
  }
  const auto linkClosed = Clock::now();
  const std::optional<int> code = plugin.WaitForExit(10s);
  // Taken after the link's wait has ended, so this figure is never below the link's.
  const auto reaped = Clock::now();
  if (code != std::optional<int>(0)) {
    Fail(fmt::format("exit code {}", code.value_or(-1)));
  }
  // Waiting for the mute last does not lengthen its figure, which uses the time the watcher's
  // callback stored.
  if (!watcher.WaitForMuted(true)) {
    Fail("the source stayed live");
  }
  return {Ms(watcher.ChangedAt() - killed), Ms(linkClosed - killed), Ms(reaped - killed)};
}

// Takes a copy to sort and needs at least one value. With 20 values p50 is index 10, the eleventh
// smallest; nothing is averaged.
void Print(const char* name, const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("  %-7s kill -> %-18s p50 %6.1f ms   max %6.1f ms\n", name, what,
              values[values.size() / 2], values.back());
}

}  // namespace

int main(int argc, char** argv) {
  // At least one run, since Print reads the last value: "0" or a word, which atoi turns into 0,
  // gives 1.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  if (!PulseDaemon::Available(PulseServerKind::PulseAudio)) {
    std::printf("signal-exit-figures: skipped (pulseaudio or pactl not installed)\n");
    return 0;
  }
  const std::string folder = fmt::format("{}/signal-exit-{}", HUSHKEY_BENCH_SCRATCH, ::getpid());
  PulseDaemon daemon(
      PulseServerKind::PulseAudio, folder,
      {{{"bench_speakers", "Speakers"}}, {{kMic, "Microphone"}}, "bench_speakers", kMic});
  if (!daemon.Start()) {
    Fail("the daemon did not start: " + daemon.Failure());
  }
  // Declared after the daemon, so it disconnects before the daemon object is destroyed.
  MuteWatcher watcher(daemon.Server(), kMic);
  FakeHost host;

  std::printf("A push-to-talk hold ended by a signal (%d runs each; goal: exit within 100 ms)\n",
              runs);
  for (const auto& [signal, name] :
       {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}, std::pair{SIGHUP, "SIGHUP"}}) {
    std::vector<double> muted, closed, reaped;
    for (int i = 0; i < runs; ++i) {
      const Run run = OneRun(daemon, watcher, host, folder, signal);
      muted.push_back(run.muted);
      closed.push_back(run.linkClosed);
      reaped.push_back(run.reaped);
    }
    Print(name, "source muted", muted);
    Print(name, "link closed", closed);
    Print(name, "exit (5 ms polls)", reaped);
  }
  return 0;
}
