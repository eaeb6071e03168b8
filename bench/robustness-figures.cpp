// Figures of the real executable under attack, printed, never asserted:
//   - with the PulseAudio daemon stopped (SIGSTOP), how long ten events sent
//     together take until every one has its reply;
//   - with a host that stops reading, the plug-in's peak resident set while
//     1,000 keys on one microphone are pressed 5,000 times, and how many
//     states reach the host once it reads again;
//   - the memory that each appear/disappear cycle of a new key keeps, and the
//     "setState" messages that one press sends after 1,000 such cycles;
//   - the memory that each press with a feedback sound keeps, with a 2 MB
//     custom sound (100 presses) and with the bundled sounds (2,000 presses).
// Usage: robustness-figures [keys] [presses] [cycles]   (default 1000 5000 1000)
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Sources/actions/ActionUUIDs.h"
#include "bench/PluginLaunch.h"
#include "tools/fakehost/FakeHost.h"
#include "tools/fakehost/PluginProcess.h"
#include "tools/fakehost/ProcessStatus.h"
#include "tools/fakehost/RawHost.h"
#include "tools/pulsedaemon/PulseDaemon.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

const std::string& kToggle = ActionUUIDs::kToggle;
const std::string kScenarioMic = "{0.0.1.00000000}.{8f6c2d0e-5b1a-4c3e-9a7d-2e4f6b8c0d13}";

long Milliseconds(Clock::duration duration) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

bool IsEvent(const FakeHost::Message& message, const std::string& event,
             const std::string& context) {
  const json parsed = json::parse(message.text, nullptr, false);
  return parsed.is_object() && parsed.value("event", "") == event &&
         parsed.value("context", "") == context;
}

void StalledServer() {
  if (!PulseDaemon::Available(PulseServerKind::PulseAudio)) {
    std::printf("stalled server: skipped (pulseaudio or pactl not installed)\n");
    return;
  }
  const std::string folder = fmt::format("{}/robustness-{}", HUSHKEY_BENCH_SCRATCH, ::getpid());
  PulseDaemon daemon(PulseServerKind::PulseAudio, folder,
                     {{{"bench_speakers", "Speakers"}},
                      {{"bench_mic", "Microphone"}},
                      "bench_speakers",
                      "bench_mic"});
  if (!daemon.Start()) {
    std::printf("stalled server: the daemon did not start: %s\n", daemon.Failure().c_str());
    return;
  }
  FakeHost host;
  PluginProcess plugin(BenchCommandLine(HUSHKEY_EXECUTABLE, host.Port()),
                       PulseAudioEnvironment(daemon.Server(), folder));
  if (!host.WaitForConnection(20s)) {
    return;
  }
  const json settings = {{"deviceID", "bench_mic"}, {"feedbackSounds", false}};
  host.SendEvent(FakeHost::KeyEvent("willAppear", kToggle, "k1", settings));
  host.WaitFor([](const FakeHost::Message& m) { return IsEvent(m, "setState", "k1"); }, 20s);

  daemon.Pause();
  const size_t from = host.MessageCount();
  const auto sent = Clock::now();
  for (int i = 0; i < 9; ++i) {
    host.SendEvent(FakeHost::KeyEvent(i % 2 == 0 ? "keyDown" : "keyUp", kToggle, "k1", settings));
  }
  host.SendEvent(FakeHost::SendToPlugin(kToggle, "k1", {{"event", "getDeviceList"}}));
  const auto list = host.WaitFor(
      [](const FakeHost::Message& m) { return IsEvent(m, "sendToPropertyInspector", "k1"); }, 60s,
      from);
  const auto answered = Clock::now() - sent;
  daemon.Resume();
  std::printf(
      "stalled server: ten events sent together, every reply after %ld ms%s "
      "(round-trip bound 1500 ms)\n",
      Milliseconds(answered), list ? "" : " (no device list came)");
  host.CloseConnection();
  plugin.WaitForExit(20s);
}

// Returns the peak resident set in kilobytes, or 0 when the run could not start.
long HostThatStopsReading(int keys, int presses) {
  RawHost host;
  PluginProcess plugin(BenchCommandLine(HUSHKEY_EXECUTABLE, host.Port()), kSimulatedAudio);
  if (!host.AcceptAndUpgrade(20s) || !host.ReadText(20s)) {
    return 0;
  }
  const long idleKilobytes = ProcessStatus::StatusKilobytes(plugin.Pid(), "VmRSS");
  const json settings = {{"deviceID", kScenarioMic}, {"feedbackSounds", false}};
  for (int key = 0; key < keys; ++key) {
    host.SendText(
        FakeHost::KeyEvent("willAppear", kToggle, fmt::format("k{}", key), settings).dump());
  }
  const std::string press = FakeHost::KeyEvent("keyUp", kToggle, "k0", settings).dump();
  const auto start = Clock::now();
  for (int i = 0; i < presses; ++i) {
    host.SendText(press);
  }
  ProcessStatus::WaitUntilIdle(plugin.Pid());
  const auto busy = Clock::now() - start;
  const long peakKilobytes = ProcessStatus::StatusKilobytes(plugin.Pid(), "VmHWM");

  host.SendText(FakeHost::SendToPlugin(kToggle, "k0", {{"event", "getDeviceList"}}).dump());
  long states = 0;
  while (const auto text = host.ReadText(60s)) {
    if (text->find("\"sendToPropertyInspector\"") != std::string::npos) {
      break;
    }
    if (text->find("\"setState\"") != std::string::npos) {
      ++states;
    }
  }
  std::printf(
      "host that stops reading: %d keys, %d presses (%ld states made): peak resident "
      "%.1f MB (idle %.1f MB), busy %ld ms; %ld states sent once it read again\n",
      keys, presses, static_cast<long>(keys) * (presses + 2), peakKilobytes / 1024.0,
      idleKilobytes / 1024.0, Milliseconds(busy), states);
  return peakKilobytes;
}

// A key whose chosen set names `members` endpoints (the microphone and ids
// that name none): the time from its "willAppear" to its first state.
void LargeSet(int members) {
  FakeHost host;
  PluginProcess plugin(BenchCommandLine(HUSHKEY_EXECUTABLE, host.Port()), kSimulatedAudio);
  if (!host.WaitForConnection(20s)) {
    return;
  }
  json ids = json::array({kScenarioMic});
  for (int i = 1; i < members; ++i) {
    ids.push_back(fmt::format("{{0.0.1.00000000}}.{{absent-{}}}", i));
  }
  const json settings = {{"deviceIDs", ids}, {"feedbackSounds", false}};
  const size_t from = host.MessageCount();
  const auto sent = Clock::now();
  host.SendEvent(FakeHost::KeyEvent("willAppear", kToggle, "set", settings));
  const auto state = host.WaitFor(
      [](const FakeHost::Message& m) { return IsEvent(m, "setState", "set"); }, 60s, from);
  std::printf("a set of %d ids: \"willAppear\" to the first state %ld ms%s (goal <= 1000 ms)\n",
              members, Milliseconds(Clock::now() - sent), state ? "" : " (no state came)");
  host.CloseConnection();
  plugin.WaitForExit(20s);
}

void AppearDisappearCycles(int cycles) {
  FakeHost host;
  PluginProcess plugin(BenchCommandLine(HUSHKEY_EXECUTABLE, host.Port()), kSimulatedAudio);
  if (!host.WaitForConnection(20s)) {
    return;
  }
  const json settings = {{"deviceID", kScenarioMic}, {"feedbackSounds", false}};
  // A first round so that caches and the allocator have settled.
  const auto cycle = [&](const std::string& context) {
    host.SendEvent(FakeHost::KeyEvent("willAppear", kToggle, context, settings));
    host.SendEvent(FakeHost::KeyEvent("willDisappear", kToggle, context, settings));
  };
  const auto settle = [&](const std::string& marker) {
    const size_t sentAt = host.MessageCount();
    host.SendEvent(FakeHost::SendToPlugin(kToggle, marker, {{"event", "getDeviceList"}}));
    host.WaitFor(
        [&](const FakeHost::Message& m) { return IsEvent(m, "sendToPropertyInspector", marker); },
        60s, sentAt);
  };
  for (int i = 0; i < 100; ++i) {
    cycle(fmt::format("warm{}", i));
  }
  host.SendEvent(FakeHost::KeyEvent("willAppear", kToggle, "marker", settings));
  settle("marker");
  const long before = ProcessStatus::StatusKilobytes(plugin.Pid(), "VmRSS");
  for (int i = 0; i < cycles; ++i) {
    cycle(fmt::format("c{}", i));
  }
  settle("marker");
  const long after = ProcessStatus::StatusKilobytes(plugin.Pid(), "VmRSS");

  const size_t from = host.MessageCount();
  host.SendEvent(FakeHost::KeyEvent("keyUp", kToggle, "marker", settings));
  std::this_thread::sleep_for(1s);
  settle("marker");
  long states = 0;
  const auto messages = host.Messages();
  for (size_t i = from; i < messages.size(); ++i) {
    if (messages[i].text.find("\"setState\"") != std::string::npos) {
      ++states;
    }
  }
  std::printf(
      "appear/disappear: %d cycles of new keys kept %.0f bytes each (resident %.1f -> "
      "%.1f MB); one press then sent %ld setState messages\n",
      cycles, (after - before) * 1024.0 / cycles, before / 1024.0, after / 1024.0, states);
  host.CloseConnection();
  plugin.WaitForExit(20s);
}

// A mono 16-bit WAV file of `bytes` in all, a soft sine at `rate` Hz.
void WriteSine(const std::string& path, std::size_t bytes, uint32_t rate) {
  const uint32_t dataSize = static_cast<uint32_t>((bytes - 44) & ~std::size_t{1});
  std::vector<char> wav;
  const auto put = [&](uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
      wav.push_back(static_cast<char>(value >> (8 * i)));
    }
  };
  wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
  put(36 + dataSize, 4);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(rate, 4);
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  put(dataSize, 4);
  for (uint32_t i = 0; i < dataSize / 2; ++i) {
    put(static_cast<uint32_t>(static_cast<int32_t>(4000 * std::sin(i * 0.07))), 2);
  }
  std::ofstream(path, std::ios::binary).write(wav.data(), static_cast<std::streamsize>(wav.size()));
}

// The executable in a plug-in folder of its own, with bundled sounds of the
// size the bundle's are (0.22 s at 22.05 kHz) and a player on PATH that
// reads its sound and plays nothing; `presses` Toggle presses, each with a
// sound, after a first round that warms the allocator up.
void SoundPresses(const std::string& label, bool customSound, int presses) {
  namespace fs = std::filesystem;
  const fs::path folder = fmt::format("{}/sounds-{}", HUSHKEY_BENCH_SCRATCH, ::getpid());
  fs::remove_all(folder);
  const fs::path bin = folder / "com.velquist.hushkey.sdPlugin" / "bin";
  fs::create_directories(bin);
  fs::copy_file(HUSHKEY_EXECUTABLE, bin / "hushkey");
  WriteSine((bin.parent_path() / "mute.wav").string(), 9746, 22050);
  WriteSine((bin.parent_path() / "unmute.wav").string(), 9746, 22050);
  const std::string custom = (folder / "custom.wav").string();
  WriteSine(custom, 2 * 1024 * 1024, 44100);
  const fs::path player = folder / "paplay";
  std::ofstream(player) << "#!/bin/sh\ncat > /dev/null\n";
  fs::permissions(player, fs::perms::owner_all);

  FakeHost host;
  PluginProcess plugin(BenchCommandLine((bin / "hushkey").string(), host.Port()),
                       {{"HUSHKEY_AUDIO_SCENARIO", "builtin"},
                        {"PATH", folder.string() + ":/usr/bin:/bin"},
                        {"TMPDIR", folder.string()}});
  if (!host.WaitForConnection(20s)) {
    return;
  }
  json settings = {{"deviceID", kScenarioMic}, {"feedbackSounds", true}, {"feedbackVolume", 50}};
  if (customSound) {
    settings["muteSound"] = custom;
    settings["unmuteSound"] = custom;
  }
  host.SendEvent(FakeHost::KeyEvent("willAppear", kToggle, "k1", settings));
  const auto settle = [&] {
    const size_t sentAt = host.MessageCount();
    host.SendEvent(FakeHost::SendToPlugin(kToggle, "k1", {{"event", "getDeviceList"}}));
    host.WaitFor(
        [&](const FakeHost::Message& m) { return IsEvent(m, "sendToPropertyInspector", "k1"); },
        60s, sentAt);
  };
  const auto press = [&](int count) {
    for (int i = 0; i < count; ++i) {
      host.SendEvent(FakeHost::KeyEvent("keyUp", kToggle, "k1", settings));
      if (i % 10 == 9) {
        settle();  // the host reads as a real one does
      }
    }
    settle();
  };
  press(20);
  const long before = ProcessStatus::StatusKilobytes(plugin.Pid(), "VmRSS");
  press(presses);
  const long after = ProcessStatus::StatusKilobytes(plugin.Pid(), "VmRSS");
  std::printf("sounds, %s: %d presses kept %.0f bytes each (resident %.1f -> %.1f MB)\n",
              label.c_str(), presses, (after - before) * 1024.0 / presses, before / 1024.0,
              after / 1024.0);
  host.CloseConnection();
  plugin.WaitForExit(20s);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int presses = argc > 2 ? std::atoi(argv[2]) : 5000;
  const int cycles = argc > 3 ? std::atoi(argv[3]) : 1000;
  StalledServer();
  // The flood's peak depends on how the threads interleave: the worst of five.
  long worstKilobytes = 0;
  for (int run = 0; run < 5; ++run) {
    worstKilobytes = std::max(worstKilobytes, HostThatStopsReading(keys, presses));
  }
  std::printf(
      "host that stops reading, five runs: highest peak resident %.1f MiB (goal <= 64 MiB)\n",
      worstKilobytes / 1024.0);
  AppearDisappearCycles(cycles);
  LargeSet(10000);
  SoundPresses("2 MB custom sound", true, 100);
  SoundPresses("bundled sounds", false, 2000);
  return 0;
}
