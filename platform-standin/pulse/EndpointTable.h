// What this process knows of the audio server's sinks, sources and cards, and
// the notifications that follow from each change of it.
//
// Sinks are render endpoints, sources (monitors excluded) capture endpoints;
// an endpoint's id is its name, which the server keeps across restarts. An
// endpoint once seen stays known for the life of the process: while the
// server lists it, it is active, otherwise "not present".
//
// Updates come from the main-loop thread as the server's replies arrive;
// reads come from any thread. Every update compares with what was known and
// posts what changed to the dispatcher, in order, while the table's lock is
// held (so notifications keep the order of the changes), and then, with the
// lock released, has the dispatcher deliver what is queued (on the updating
// thread for a dispatcher that delivers by poster).
//
//   EndpointTable table(dispatcher);
//   table.Apply(info);                       // a sink or source as reported
//   table.ApplyDefaults("speakers", std::nullopt);
//   auto facts = table.Facts("speakers");    // names and state
#pragma once

#include <pulse/volume.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/AudioBackend.h"

namespace Standin {
class NotificationDispatcher;
}

namespace Pulse {

// One sink or source as the server reports it.
struct EndpointInfo {
  EDataFlow flow = eRender;
  std::uint32_t index = 0;
  std::string name;
  std::string description;
  std::optional<std::string> activePortDescription;
  std::uint32_t card = 0;  // PA_INVALID_INDEX when it belongs to no card
  bool muted = false;
  pa_cvolume volume{};
};

// The volume state of a present endpoint, with what setting a level needs.
struct PresentVolume {
  EDataFlow flow = eRender;
  bool muted = false;
  float level = 1.0f;  // loudest channel, 0..1 of the server's normal volume
  pa_cvolume volume{};
};

class EndpointTable {
 public:
  explicit EndpointTable(Standin::NotificationDispatcher& dispatcher);
  EndpointTable(const EndpointTable&) = delete;
  EndpointTable& operator=(const EndpointTable&) = delete;

  // ---- Updates (main-loop thread) -------------------------------------------
  // A new or changed endpoint. A new one is announced as added; one that was
  // gone is announced as active again and its registrations get its current
  // volume state; for one present, a change of mute flag or volume is notified.
  void Apply(const EndpointInfo& info);
  // The server removed the sink or source with this index.
  void Remove(EDataFlow flow, std::uint32_t index);
  // After a complete list: endpoints of the flow that it did not name are gone.
  void KeepOnly(EDataFlow flow, const std::set<std::string>& names);
  // A card's name (its description, else its product name; nullopt: none).
  void ApplyCard(std::uint32_t index, std::optional<std::string> name);
  void RemoveCard(std::uint32_t index);
  void KeepOnlyCards(const std::set<std::uint32_t>& indexes);
  // The server's default sink and source names. A placeholder such as
  // "@DEFAULT_SINK@", or a name that is no present endpoint of its flow,
  // counts as no default. A change is notified for all three roles.
  void ApplyDefaults(const std::optional<std::string>& sink,
                     const std::optional<std::string>& source);
  // The connection to the server is gone: every endpoint is not present and
  // no endpoint holds a default any more.
  void LoseServer();
  // The next volume notification of `name` carries this event context (the
  // one given to the change that this process asked for).
  void ExpectChange(const std::string& name, const GUID& eventContext);
  // The server acknowledged this process's change of `name`: Volume() gives
  // the flag or volume set until the endpoint's state is read again, which
  // comes after the acknowledgement. Changes nothing that is notified.
  void Acknowledge(const std::string& name, std::optional<bool> muted,
                   std::optional<pa_cvolume> volume);

  // ---- Reads (any thread) ---------------------------------------------------
  std::vector<std::string> Ids(EDataFlow flow, DWORD stateMask) const;  // in the order first seen
  bool Knows(const std::string& name) const;
  bool IsPresent(const std::string& name) const;
  std::optional<EDataFlow> FlowOf(const std::string& name) const;
  std::optional<Standin::EndpointFacts> Facts(const std::string& name) const;
  // nullopt unless present; what Acknowledge() gave, until read back.
  std::optional<PresentVolume> Volume(const std::string& name) const;
  std::optional<std::string> Default(EDataFlow flow) const;
  // The id of the present endpoint with that server index, e.g. the source a
  // recording stream reads from.
  std::optional<std::string> IdOfIndex(EDataFlow flow, std::uint32_t index) const;

 private:
  struct Endpoint {
    EDataFlow flow = eRender;
    bool present = false;
    std::uint32_t index = 0;
    std::string description;
    std::optional<std::string> activePortDescription;
    std::uint32_t card = 0;
    bool muted = false;
    pa_cvolume volume{};
    // Set by this process and acknowledged, not yet read back.
    std::optional<bool> acknowledgedMuted;
    std::optional<pa_cvolume> acknowledgedVolume;
  };

  void GoneLocked(const std::string& name, Endpoint& endpoint);
  void PostVolumeLocked(const std::string& name, const Endpoint& endpoint);
  std::optional<std::string> ResolveDefaultLocked(EDataFlow flow,
                                                  const std::optional<std::string>& name) const;
  void AnnounceDefaultLocked(EDataFlow flow, std::optional<std::string> id);

  Standin::NotificationDispatcher& dispatcher;

  // Guards everything below.
  mutable std::mutex mutex;
  std::map<std::string, Endpoint> endpoints;
  std::vector<std::string> order;                                    // names, first seen first
  std::map<std::pair<EDataFlow, std::uint32_t>, std::string> names;  // present endpoints by index
  std::map<std::uint32_t, std::optional<std::string>> cards;
  std::optional<std::string> defaults[2];  // announced, by flow (eRender, eCapture)
  std::map<std::string, GUID> expectedContexts;
};

}  // namespace Pulse
