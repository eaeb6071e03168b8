// Figures of the real executable on loopback with the built-in simulated
// audio system, each beside its floor measured in the same run:
//   - fan-out: a toggle key's "keyUp" to the "setState" of the last of N keys
//     on the same endpoint (N = 1, 2, 3, 32, 1000), beside the floor peer
//     answering one text with N messages of "setState"'s size;
//   - resident memory (VmRSS once the keys are placed, VmHWM after the
//     presses) at each N, beside the floor peer's;
//   - allocations per press (a counting malloc in both processes), beside
//     the floor peer's per answered text, also at 1 key with the host
//     speaking like OpenDeck (its key events' members and dotted contexts);
//   - process start to the complete registration frame over 50 starts,
//     beside the floor peer started the same way;
//   - a push-to-mute key's "keyDown" and "keyUp" to their "setState", each
//     of which writes the journal of holds (a hold begins, its record goes),
//     beside the floor peer's one reply.
//
// The host is this one thread (BenchHost): a time is taken just before the
// write of the event and just after the last byte of the awaited frame. The
// floor peer is a separate process on the plug-in's WebSocket client
// configuration (floor-peer). Presses and answers interleave after a
// warm-up, press, echo, echo, ..., and the floor is the second echo of each
// pair: an echo that follows an echo.
//
// Usage: plugin-latency-bench [presses] [--neighbour]
//   (default 1000; half of it at 1000 keys; --neighbour: a CPU-bound process
//   runs beside it all along)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Sources/actions/ActionUUIDs.h"
#include "bench/BenchFigures.h"
#include "bench/BenchHost.h"
#include "bench/CpuNeighbour.h"
#include "bench/StolenTime.h"
#include "tools/fakehost/FakeHost.h"
#include "tools/fakehost/HostProfile.h"
#include "tools/fakehost/OpenDeckWire.h"
#include "tools/fakehost/PluginProcess.h"

namespace {

using json = nlohmann::json;

const std::string kMicSetting = "com.velquist.calmline.deviceIds.defaultInput";
constexpr int kWarmUp = 50;
constexpr int kStarts = 50;

[[noreturn]] void Fail(const std::string& what) { FailBenchmark("plugin-latency-bench", what); }

// A shared 64-bit counter in a file, which the counting malloc of a child
// (alloc-counter) increments.
class AllocationCounter {
 public:
  AllocationCounter() {
    char pathTemplate[] = "/tmp/hushkey-alloc-XXXXXX";
    const int fd = ::mkstemp(pathTemplate);
    if (fd < 0 || ::ftruncate(fd, sizeof(std::uint64_t)) != 0) {
      Fail("no counter file");
    }
    path = pathTemplate;
    void* mapped =
        ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
      Fail("cannot map the counter file");
    }
    count = static_cast<std::atomic<std::uint64_t>*>(mapped);
  }
  ~AllocationCounter() {
    ::munmap(count, sizeof(std::uint64_t));
    ::unlink(path.c_str());
  }
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  std::uint64_t Count() const { return count->load(std::memory_order_relaxed); }
  std::map<std::string, std::string> Environment() const {
    return {{"LD_PRELOAD", HUSHKEY_ALLOC_COUNTER_LIBRARY}, {"HUSHKEY_ALLOC_COUNTER", path}};
  }

 private:
  std::string path;
  std::atomic<std::uint64_t>* count = nullptr;
};

// A child process connected to the host, its registration read.
struct Child {
  std::unique_ptr<AllocationCounter> allocations;
  std::unique_ptr<PluginProcess> process;
  BenchHost::Peer peer;
  double startToRegistrationMs = 0;

  ~Child() {
    peer.Close();
    if (process && process->WaitForExit(std::chrono::seconds(10)) != std::optional<int>(0)) {
      std::fprintf(stderr, "plugin-latency-bench: a child did not end cleanly\n");
    }
  }
};

std::unique_ptr<Child> Start(BenchHost& host, const std::vector<std::string>& argv,
                             std::map<std::string, std::string> environment, bool counted) {
  auto child = std::make_unique<Child>();
  if (counted) {
    child->allocations = std::make_unique<AllocationCounter>();
    for (const auto& [name, value] : child->allocations->Environment()) {
      environment[name] = value;
    }
  }
  const auto started = BenchHost::Now();
  child->process = std::make_unique<PluginProcess>(argv, environment);
  child->peer = host.Accept();
  const std::string& registration = child->peer.ReceiveText();
  child->startToRegistrationMs = BenchHost::MicrosSince(started) / 1000.0;
  if (registration.find("\"registerPlugin\"") == std::string::npos) {
    Fail("not a registration: " + registration);
  }
  return child;
}

std::unique_ptr<Child> StartPlugin(BenchHost& host, bool counted,
                                   const HostProfile& profile = HostProfile()) {
  // The journal of holds in a folder of the benchmark's own, on the build's disk.
  return Start(
      host, HostCommandLine(HUSHKEY_EXECUTABLE, host.Port(), "bench-uuid", profile.InfoJson("en")),
      {{"HUSHKEY_AUDIO_SCENARIO", "builtin"}, {"XDG_STATE_HOME", HUSHKEY_BENCH_STATE}}, counted);
}

std::unique_ptr<Child> StartFloor(BenchHost& host, const char* mode, bool counted) {
  return Start(host, {HUSHKEY_FLOOR_PEER, std::to_string(host.Port()), mode}, {}, counted);
}

struct Memory {
  long rssKiB = -1, hwmKiB = -1;
};

Memory MemoryOf(pid_t pid) {
  Memory memory;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      memory.rssKiB = std::atol(line.c_str() + 6);
    }
    if (line.rfind("VmHWM:", 0) == 0) {
      memory.hwmKiB = std::atol(line.c_str() + 6);
    }
  }
  return memory;
}

double MiB(long kib) { return static_cast<double>(kib) / 1024.0; }

// Reads frames until the plug-in has said nothing for `quiet`.
void DrainUntilQuiet(BenchHost::Peer& peer, std::chrono::milliseconds quiet) {
  while (peer.WaitForFrame(quiet)) {
    peer.ReceiveText();
  }
}

// Sends `text` and returns the time until the last of `replies` "setState" frames.
double TimedRound(BenchHost::Peer& peer, const std::string& text, int replies) {
  const auto sent = BenchHost::Now();
  peer.Send(text);
  for (int i = 0; i < replies; ++i) {
    const std::string& reply = peer.ReceiveText();
    if (reply.find("\"setState\"") == std::string::npos) {
      Fail("unexpected reply " + reply);
    }
  }
  return BenchHost::MicrosSince(sent);
}

struct FanOut {
  int keys;
  Percentiles press, floor;
  Memory placed, afterPresses, floorMemory;
  double pressAllocations, floorAllocations;
};

// `profile`: the host whose shapes the events have.
FanOut MeasureFanOut(BenchHost& host, Child& floor, int keys, int presses,
                     const HostProfile& profile = HostProfile()) {
  std::unique_ptr<Child> plugin = StartPlugin(host, true, profile);
  OpenDeckWire openDeck;
  const auto shaped = [&](const json& event) {
    return profile.IsOpenDeck() ? openDeck.ToPlugin(event.dump()) : event.dump();
  };
  // Key 0 is the toggle that is pressed; the others are mute, unmute and
  // toggle keys on the same microphone.
  const json settings = {{"deviceID", kMicSetting}, {"feedbackSounds", false}};
  const std::string kinds[] = {ActionUUIDs::kToggle, ActionUUIDs::kMute, ActionUUIDs::kUnmute};
  for (int i = 0; i < keys; ++i) {
    plugin->peer.Send(shaped(
        FakeHost::KeyEvent("willAppear", kinds[i % 3], "key" + std::to_string(i), settings)));
  }
  DrainUntilQuiet(plugin->peer, std::chrono::milliseconds(300));

  FanOut result{keys, {}, {}, MemoryOf(plugin->process->Pid()), {}, {}, 0, 0};
  const std::string keyUp =
      shaped(FakeHost::KeyEvent("keyUp", ActionUUIDs::kToggle, "key0", settings));
  // The floor's question has the size of the key event: "<keys> " and then padding.
  std::string question(keyUp.size(), 'x');
  question.replace(0, std::to_string(keys).size() + 1, std::to_string(keys) + " ");

  for (int i = 0; i < kWarmUp; ++i) {
    TimedRound(plugin->peer, keyUp, keys);
    TimedRound(floor.peer, question, keys);
    TimedRound(floor.peer, question, keys);
  }
  std::vector<double> pressTimes, floorTimes;
  pressTimes.reserve(presses);
  floorTimes.reserve(presses);
  const std::uint64_t pluginBefore = plugin->allocations->Count();
  const std::uint64_t floorBefore = floor.allocations->Count();
  for (int i = 0; i < presses; ++i) {
    pressTimes.push_back(TimedRound(plugin->peer, keyUp, keys));
    TimedRound(floor.peer, question, keys);
    floorTimes.push_back(TimedRound(floor.peer, question, keys));
  }
  result.pressAllocations =
      static_cast<double>(plugin->allocations->Count() - pluginBefore) / presses;
  result.floorAllocations =
      static_cast<double>(floor.allocations->Count() - floorBefore) / (2.0 * presses);
  result.afterPresses = MemoryOf(plugin->process->Pid());
  result.floorMemory = MemoryOf(floor.process->Pid());
  result.press = PercentilesOf(pressTimes);
  result.floor = PercentilesOf(floorTimes);
  return result;
}

struct HoldPresses {
  Percentiles down, up, floor;
};

// A push-to-mute key on the live microphone: each key-down starts a hold
// (muted, its record written), each key-up ends it (live, its record gone).
HoldPresses MeasureHoldPresses(BenchHost& host, Child& floor, int presses) {
  std::unique_ptr<Child> plugin = StartPlugin(host, false);
  const json settings = {
      {"deviceID", kMicSetting}, {"feedbackSounds", false}, {"pressMode", "pushToMute"}};
  plugin->peer.Send(FakeHost::KeyEvent("willAppear", ActionUUIDs::kToggle, "ptm", settings).dump());
  DrainUntilQuiet(plugin->peer, std::chrono::milliseconds(300));
  const std::string keyDown =
      FakeHost::KeyEvent("keyDown", ActionUUIDs::kToggle, "ptm", settings).dump();
  const std::string keyUp =
      FakeHost::KeyEvent("keyUp", ActionUUIDs::kToggle, "ptm", settings).dump();
  const std::string question = "1 " + std::string(keyUp.size() - 2, 'x');
  for (int i = 0; i < kWarmUp; ++i) {
    TimedRound(plugin->peer, keyDown, 1);
    TimedRound(plugin->peer, keyUp, 1);
    TimedRound(floor.peer, question, 1);
  }
  std::vector<double> downTimes, upTimes, floorTimes;
  for (int i = 0; i < presses; ++i) {
    downTimes.push_back(TimedRound(plugin->peer, keyDown, 1));
    TimedRound(floor.peer, question, 1);
    floorTimes.push_back(TimedRound(floor.peer, question, 1));
    upTimes.push_back(TimedRound(plugin->peer, keyUp, 1));
  }
  return {PercentilesOf(downTimes), PercentilesOf(upTimes), PercentilesOf(floorTimes)};
}

}  // namespace

int main(int argc, char** argv) {
  const CpuNeighbour neighbour(TakeNeighbourFlag(argc, argv));
  const StolenTime stolen;
  const int presses = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (presses < 1) {
    Fail("presses must be at least 1");
  }
  BenchHost host;

  std::vector<FanOut> fanOuts;
  FanOut openDeckFanOut{};
  {
    std::unique_ptr<Child> floor = StartFloor(host, "echo", true);
    for (int keys : {1, 2, 3, 32, 1000}) {
      fanOuts.push_back(
          MeasureFanOut(host, *floor, keys, keys == 1000 ? (presses + 1) / 2 : presses));
    }
    openDeckFanOut =
        MeasureFanOut(host, *floor, 1, presses, HostProfile(HostProfile::Kind::OpenDeck));
  }

  HoldPresses holds;
  {
    std::unique_ptr<Child> floor = StartFloor(host, "echo", false);
    holds = MeasureHoldPresses(host, *floor, presses);
  }

  std::vector<double> pluginStarts, floorStarts;
  for (int i = 0; i < kStarts; ++i) {
    pluginStarts.push_back(StartPlugin(host, false)->startToRegistrationMs);
    floorStarts.push_back(StartFloor(host, "register", false)->startToRegistrationMs);
  }

  std::printf("%s; %s\n", neighbour.Description(), stolen.Line().c_str());
  std::printf(
      "keyUp -> the last key's setState, all keys on one endpoint (us; floor: the peer's N "
      "replies)\n");
  std::printf("%6s %8s %9s %9s %9s %9s %9s %9s\n", "keys", "presses", "p50", "p99", "floor p50",
              "floor p99", "p50 x", "p99 x");
  for (const FanOut& f : fanOuts) {
    std::printf("%6d %8d %9.1f %9.1f %9.1f %9.1f %9.2f %9.2f\n", f.keys,
                f.keys == 1000 ? (presses + 1) / 2 : presses, f.press.p50, f.press.p99, f.floor.p50,
                f.floor.p99, f.press.p50 / f.floor.p50, f.press.p99 / f.floor.p99);
  }
  std::printf(
      "\nresident memory (MiB): placed = VmRSS once the keys are placed, VmHWM after the "
      "presses\n");
  std::printf("%6s %9s %9s %12s %12s\n", "keys", "VmRSS", "VmHWM", "floor VmRSS", "floor VmHWM");
  for (const FanOut& f : fanOuts) {
    std::printf("%6d %9.2f %9.2f %12.2f %12.2f\n", f.keys, MiB(f.placed.rssKiB),
                MiB(f.afterPresses.hwmKiB), MiB(f.floorMemory.rssKiB), MiB(f.floorMemory.hwmKiB));
  }
  std::printf("\nallocations per press (floor: per answered text)\n");
  for (const FanOut& f : fanOuts) {
    std::printf("%6d keys: %8.1f   floor %8.1f   x %.2f\n", f.keys, f.pressAllocations,
                f.floorAllocations, f.pressAllocations / f.floorAllocations);
  }
  std::printf("%6d keys: %8.1f   floor %8.1f   x %.2f   (OpenDeck's key event)\n",
              openDeckFanOut.keys, openDeckFanOut.pressAllocations, openDeckFanOut.floorAllocations,
              openDeckFanOut.pressAllocations / openDeckFanOut.floorAllocations);
  const Percentiles p = PercentilesOf(pluginStarts), q = PercentilesOf(floorStarts);
  std::printf(
      "\nprocess start -> registration frame over %d starts (ms): p50 %.2f p99 %.2f; floor p50 "
      "%.2f p99 %.2f; x p50 %.2f p99 %.2f\n",
      kStarts, p.p50, p.p99, q.p50, q.p99, p.p50 / q.p50, p.p99 / q.p99);

  std::printf(
      "\npush-to-mute, 1 key, %d presses (us): keyDown -> setState p50 %.1f p99 %.1f; keyUp -> "
      "setState p50 %.1f p99 %.1f; floor p50 %.1f p99 %.1f\n",
      presses, holds.down.p50, holds.down.p99, holds.up.p50, holds.up.p99, holds.floor.p50,
      holds.floor.p99);

  // The goals, each figure beside its floor.
  const auto keys = [&](int n) -> const FanOut& {
    for (const FanOut& f : fanOuts) {
      if (f.keys == n) {
        return f;
      }
    }
    Fail("no fan-out at " + std::to_string(n));
  };
  std::printf("\n%-44s %10s %10s %7s  %s\n", "figure", "measured", "floor", "x", "goal");
  const auto row = [](const char* figure, double measured, double floor, const char* goal) {
    std::printf("%-44s %10.2f %10.2f %7.2f  %s\n", figure, measured, floor, measured / floor, goal);
  };
  row("keyUp -> setState p99, 1 key (us)", keys(1).press.p99, keys(1).floor.p99, "x <= 1.3");
  row("keyUp -> last setState p99, 2 keys (us)", keys(2).press.p99, keys(2).floor.p99, "x <= 1.5");
  row("keyUp -> last setState p99, 3 keys (us)", keys(3).press.p99, keys(3).floor.p99, "x <= 1.5");
  row("keyUp -> last setState p99, 32 keys (ms)", keys(32).press.p99 / 1000,
      keys(32).floor.p99 / 1000, "<= 1 ms");
  row("keyUp -> last setState p99, 1000 keys (ms)", keys(1000).press.p99 / 1000,
      keys(1000).floor.p99 / 1000, "<= 10 ms");
  row("resident memory, 32 keys, VmRSS (MiB)", MiB(keys(32).placed.rssKiB),
      MiB(keys(32).floorMemory.rssKiB), "<= 6 MiB");
  row("start -> registration p99 (ms)", p.p99, q.p99, "x <= 1.2");
  row("allocations per press, 1 key", keys(1).pressAllocations, keys(1).floorAllocations, "<= 40");
  row("allocations per press, 1 key, OpenDeck", openDeckFanOut.pressAllocations,
      openDeckFanOut.floorAllocations, "<= 40");
  return 0;
}
