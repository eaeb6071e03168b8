// A PulseAudio server of a test's or benchmark's own, never the session's:
// its own socket (reached through PULSE_SERVER), runtime and state folders
// under a scratch folder, null sinks and null sources with the given
// descriptions, stopped by process id. Two kinds serve the same protocol:
// - PulseAudio: the pulseaudio daemon without a session bus;
// - PipeWire: pipewire, wireplumber and pipewire-pulse under a private
//   dbus-daemon session bus, the devices made through pactl once it answers;
//   wireplumber with a configuration of its own that loads no device monitors
//   (so no Bluetooth and no seat monitoring through logind, which containers
//   and chroots lack).
// Each process's output goes to <folder>/<program>.log; when Start() fails,
// Failure() names the step or the process that gave up, with its last lines.
// The socket lives in a short folder of the system's temporary folder, as
// socket paths are limited to about 100 bytes.
//
//   PulseDaemon daemon(PulseServerKind::PulseAudio, "build/x/pulse",
//                      {{{"spk", "Speakers"}}, {{"mic", "Mic", true}}, "spk", "mic"});
//   ASSERT_TRUE(daemon.Start()) << daemon.Failure();  // ready once `pactl info` answers
//   daemon.Pactl({"get-source-mute", "mic"});     // "Mute: yes\n"
//   daemon.Kill();                                // gone at once, as a crash
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/childprocess/ChildProcess.h"

struct PulseDevice {
  std::string name;         // e.g. "hushkey_mic"
  std::string description;  // e.g. "Studio Microphone"
  bool muted = false;       // at start
};

struct PulseSetup {
  std::vector<PulseDevice> sinks;
  std::vector<PulseDevice> sources;
  // The defaults at start; empty: the server's own choice.
  std::string defaultSink;
  std::string defaultSource;
};

enum class PulseServerKind { PulseAudio, PipeWire };

class PulseDaemon {
 public:
  // True when the kind's programs (and pactl) are installed.
  static bool Available(PulseServerKind kind);

  // Nothing runs until Start(). `folder` is emptied and reused for all runs.
  PulseDaemon(PulseServerKind kind, std::filesystem::path folder, PulseSetup setup);
  // Stops the daemon if it runs.
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  // The devices and defaults that the next Start() sets up.
  PulseSetup& Setup() { return setup; }

  // Starts the daemon and polls `pactl info` until it answers; false when it
  // did not within `timeout` (the daemon is then stopped).
  bool Start(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Why the last Start() failed, e.g. "wireplumber exited with code 1; its
  // last lines (build/x/pulse/wireplumber.log): ..."; empty after a success.
  const std::string& Failure() const { return failure; }
  // SIGTERM by process id and wait (SIGKILL after 10 s).
  void Stop();
  // SIGKILL by process id: the server is gone at once, as after a crash (for
  // PipeWire: the whole session).
  void Kill();
  // SIGSTOP / SIGCONT of the process that serves the protocol: a hung server,
  // and its recovery. Pause() returns once every thread of it has stopped.
  void Pause();
  void Resume();
  bool Running() const { return !processes.empty(); }
  // The process that serves the protocol (pulseaudio or pipewire-pulse).
  pid_t Pid() const;

  // "unix:<folder>/native", the value of PULSE_SERVER for clients.
  std::string Server() const;
  // Runs pactl against this daemon; its standard output, or nullopt when it
  // could not run or failed.
  std::optional<std::string> Pactl(const std::vector<std::string>& arguments) const;
  // `pactl get-source-mute` / `get-sink-mute` as a flag; nullopt when unknown.
  std::optional<bool> SourceMuted(const std::string& name) const;
  std::optional<bool> SinkMuted(const std::string& name) const;
  // Makes a null source while the server runs, as a user would with pactl
  // (a microphone plugged in); false when pactl failed.
  bool AddSource(const PulseDevice& source) const;
  // The argument of pipewire-pulse's module-null-sink that keeps the device
  // running (see MakeDevice), for a test that loads the module itself.
  static const char* const kAlwaysRuns;

 private:
  void WriteScript() const;
  void WriteSessionManagerConfig() const;
  void Fail(const std::string& why);
  std::string LastLines(const std::string& program) const;
  bool StartPulseAudio();
  bool StartPipeWire();
  bool MakePipeWireDevices();
  // Makes one null device through pactl, muted when it says so.
  bool MakeDevice(const PulseDevice& device, bool source) const;
  bool WaitUntilAnswering(std::chrono::steady_clock::time_point deadline);
  void Spawn(const std::string& program, const std::vector<std::string>& arguments,
             const std::map<std::string, std::string>& environment);

  PulseServerKind kind;
  std::filesystem::path folder;
  std::filesystem::path socketFolder;
  PulseSetup setup;
  struct Process {
    std::string program;  // e.g. "wireplumber"
    std::unique_ptr<ChildProcess> child;
  };
  std::vector<Process> processes;  // in start order; the last serves the protocol
  std::string failure;
};

// The full path of a program found on PATH, or "" (e.g. "pulseaudio").
std::string FindProgram(const std::string& name);
