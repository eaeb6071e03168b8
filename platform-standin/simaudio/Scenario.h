// The contents of a simulated audio system: endpoints and defaults, as given
// by the built-in set or by a scenario file (HUSHKEY_AUDIO_SCENARIO).
#pragma once

#include <mmdeviceapi.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace SimAudio {

// One program's session on a capture endpoint: a program recording from it.
struct SessionSetup {
  std::string id;               // the instance identifier, e.g. "voicechat#1"
  std::uint32_t processId = 1;  // 0 is the system sounds session
  std::string executablePath;   // e.g. "C:\\Program Files\\Chat\\voicechat.exe"
  std::string displayName;      // often empty, as on Windows
  bool muted = false;
};

struct EndpointSetup {
  std::string id;  // e.g. "{0.0.1.00000000}.{8f6c2d0e-5b1a-4c3e-9a7d-2e4f6b8c0d13}"
  EDataFlow flow = eCapture;
  DWORD state = DEVICE_STATE_ACTIVE;
  std::optional<std::string> friendlyName;   // e.g. "Microphone (USB Audio Device)"
  std::optional<std::string> interfaceName;  // e.g. "USB Audio Device"
  std::optional<std::string> description;    // e.g. "Microphone"
  bool muted = false;
  float volume = 1.0f;         // scalar, 0..1
  bool endpointVolume = true;  // false: Activate gives no endpoint-volume interface
};

// One outside event of a scenario's timeline.
struct TimelineStep {
  // ReloadDriver: the endpoint's volume interfaces die without a state change
  // or notification, as a driver reload across sleep does.
  // StartCapture, StopCapture and AppMute: a program starts or stops
  // recording from the endpoint, or the system's mixer mutes its session.
  enum class Kind {
    Remove,
    Add,
    SetState,
    Mute,
    Unmute,
    SetVolume,
    SetDefault,
    ReloadDriver,
    StartCapture,
    StopCapture,
    AppMute
  };
  Kind kind = Kind::Mute;
  // From the moment the plug-in has sent its registration; never less than
  // the step before's.
  std::chrono::milliseconds after{0};
  std::string id;                        // every kind but Add and SetDefault
  EndpointSetup endpoint;                // Add
  DWORD state = DEVICE_STATE_ACTIVE;     // SetState
  float volume = 1.0f;                   // SetVolume
  EDataFlow flow = eCapture;             // SetDefault
  ERole role = eConsole;                 // SetDefault
  std::optional<std::string> defaultId;  // SetDefault; nullopt: no endpoint holds the role
  SessionSetup session = {};             // StartCapture; its id for StopCapture and AppMute
  bool muted = false;                    // AppMute
};

struct Scenario {
  std::vector<EndpointSetup> endpoints;  // in enumeration order
  std::map<std::pair<EDataFlow, ERole>, std::string> defaults;
  std::vector<TimelineStep> timeline;  // in playing order
  // Programs recording from the start, by endpoint id (active capture
  // endpoints only), in creation order.
  std::map<std::string, std::vector<SessionSetup>> sessions = {};
};

// The fault in a scenario, e.g. "endpoints[1].flow: unknown flow \"speaker\"".
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Strict: wrong types, unknown members, flows or states, duplicate ids,
// defaults naming no endpoint of their flow, and timeline steps that are
// malformed or name an id that no endpoint has at that point throw
// ScenarioError.
Scenario ParseScenario(const std::string& jsonText);
// As ParseScenario; a file that cannot be read throws ScenarioError too.
Scenario LoadScenarioFile(const std::string& path);

// Two microphones and two speakers with console, multimedia and
// communications defaults.
Scenario BuiltinScenario();

}  // namespace SimAudio
