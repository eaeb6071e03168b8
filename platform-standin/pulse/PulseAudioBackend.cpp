#include "pulse/PulseAudioBackend.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "pulse/PulseLibrary.h"
#include "runtime/DiagnosticLines.h"
#include "runtime/EndpointRoles.h"
#include "runtime/KnownGuids.h"
#include "runtime/NotificationDispatcher.h"

namespace Pulse {
namespace {

constexpr const char* kClientName = "Hushkey";

// For the user's log: once when a server that was reached is lost (or none
// is reachable when the host link comes up), once when it is reached again,
// however many attempts lie between.
constexpr const char* kServerLostLine =
    "The audio server is not reachable; the keys show their microphones as unavailable until it "
    "is back";
constexpr const char* kServerBackLine = "The audio server is reachable again";

// libpulse's functions. Called only where a main loop exists, which the
// backend makes only once the library is loaded.
const PulseLibrary& Pa() { return *PulseLibrary::Load(); }

std::optional<std::string> OptionalText(const char* text) {
  if (text == nullptr) {
    return std::nullopt;
  }
  return std::string(text);
}

}  // namespace

// One operation on the server. A caller's request lives on its stack and is
// waited for; the main loop's own requests (events, the state read after
// connecting) are freed when their operation ends.
struct PulseAudioBackend::Request {
  explicit Request(PulseAudioBackend* owner, bool loopOwned = false)
      : backend(owner), ownedByLoop(loopOwned) {}

  PulseAudioBackend* const backend;
  const bool ownedByLoop;
  // Written by the callbacks on the main-loop thread; read by the caller once
  // the operation has ended, under the main-loop lock.
  bool list = false;     // a complete list: what it does not name is gone
  bool settles = false;  // the last read after connecting: the backend is connected
  bool probes = false;   // asked after a round trip ran out of time: its answer clears that
  bool failed = false;   // the server answered with an error
  // A change of this endpoint that the table is told of once acknowledged.
  std::string changes;
  std::optional<bool> muted;
  std::optional<pa_cvolume> volume;
  std::set<std::string> names;
  std::set<std::uint32_t> cards;
  std::set<std::uint32_t> outputs;  // the source outputs a list named
  // A mute of this session that the session table is told of once acknowledged.
  std::string changesSession;

  // Guards over; ended wakes the waiting caller.
  std::mutex mutex;
  std::condition_variable ended;
  bool over = false;
};

// libpulse calls all of these on the main-loop thread, with its lock held:
// they update the table and never block.
struct PulseAudioBackend::Callbacks {
  static void OnOperationState(pa_operation* operation, void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    if (Pa().pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
      return;
    }
    if (request->ownedByLoop) {
      delete request;
      return;
    }
    // Notified under the mutex: the caller cannot return and destroy the
    // request before this is done with it.
    std::lock_guard<std::mutex> lock(request->mutex);
    request->over = true;
    request->ended.notify_all();
  }

  // pa_sink_info and pa_source_info carry the same members for an endpoint.
  template <typename DeviceInfo>
  static void OnDeviceInfo(EDataFlow flow, const DeviceInfo* info, int eol, Request* request) {
    if (eol < 0) {
      request->failed = true;
    } else if (eol > 0) {
      if (request->list) {
        request->backend->table.KeepOnly(flow, request->names);
      }
    } else {
      EndpointInfo endpoint;
      endpoint.flow = flow;
      endpoint.index = info->index;
      endpoint.name = info->name;
      endpoint.description = info->description != nullptr ? info->description : "";
      if (info->active_port != nullptr) {
        endpoint.activePortDescription = OptionalText(info->active_port->description);
      }
      endpoint.card = info->card;
      endpoint.muted = info->mute != 0;
      endpoint.volume = info->volume;
      request->backend->table.Apply(endpoint);
      request->names.insert(endpoint.name);
    }
  }

  static void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    OnDeviceInfo(eRender, info, eol, static_cast<Request*>(userdata));
  }

  static void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    if (eol == 0 && info->monitor_of_sink != PA_INVALID_INDEX) {
      return;  // a sink's monitor is no endpoint
    }
    OnDeviceInfo(eCapture, info, eol, static_cast<Request*>(userdata));
  }

  static void OnSourceOutputInfo(pa_context*, const pa_source_output_info* info, int eol,
                                 void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    if (eol < 0) {
      request->failed = true;
      return;
    }
    PulseAudioBackend& backend = *request->backend;
    if (eol > 0) {
      if (request->list) {
        backend.sessions.KeepOnly(request->outputs);
      }
      return;
    }
    SourceOutputInfo output;
    output.index = info->index;
    output.endpointId = backend.table.IdOfIndex(eCapture, info->source).value_or("");
    const auto text = [info](const char* key) {
      return OptionalText(Pa().pa_proplist_gets(info->proplist, key)).value_or("");
    };
    output.binary = text(PA_PROP_APPLICATION_PROCESS_BINARY);
    output.name = text(PA_PROP_APPLICATION_NAME);
    const std::string processId = text(PA_PROP_APPLICATION_PROCESS_ID);
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(processId.c_str(), &end, 10);
    if (!processId.empty() && end != nullptr && *end == '\0' && parsed <= 0xFFFFFFFFul) {
      output.processId = static_cast<std::uint32_t>(parsed);
    }
    output.muted = info->mute != 0;
    request->outputs.insert(output.index);
    backend.sessions.Apply(output);
  }

  static void OnCardInfo(pa_context*, const pa_card_info* info, int eol, void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    if (eol < 0) {
      request->failed = true;
    } else if (eol > 0) {
      if (request->list) {
        request->backend->table.KeepOnlyCards(request->cards);
      }
    } else {
      std::optional<std::string> name =
          OptionalText(Pa().pa_proplist_gets(info->proplist, PA_PROP_DEVICE_DESCRIPTION));
      if (!name) {
        name = OptionalText(Pa().pa_proplist_gets(info->proplist, PA_PROP_DEVICE_PRODUCT_NAME));
      }
      request->backend->table.ApplyCard(info->index, std::move(name));
      request->cards.insert(info->index);
    }
  }

  static void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    if (request->probes) {
      request->backend->unanswered = false;
    }
    // Connected first: a client told of the new defaults calls back at once.
    if (request->settles) {
      request->backend->SetConnected(true);
    }
    if (info == nullptr) {
      request->failed = true;
    } else {
      request->backend->table.ApplyDefaults(OptionalText(info->default_sink_name),
                                            OptionalText(info->default_source_name));
    }
    if (request->settles) {
      request->backend->SettleStartup();
    }
  }

  // In the order of the replies: a read of the endpoint that follows the
  // acknowledgement replaces what it tells the table.
  static void OnSuccess(pa_context*, int success, void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    if (success == 0) {
      request->failed = true;
    } else if (!request->changes.empty()) {
      request->backend->table.Acknowledge(request->changes, request->muted, request->volume);
    } else if (!request->changesSession.empty() && request->muted) {
      request->backend->sessions.Acknowledge(request->changesSession, *request->muted);
    }
  }

  static void OnEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                      void* self) {
    auto* backend = static_cast<PulseAudioBackend*>(self);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
    // A change is read back from the server: the event itself says only that
    // something changed, and the table notifies only real differences.
    auto* request = new Request(backend, true);
    switch (facility) {
      case PA_SUBSCRIPTION_EVENT_SINK:
        if (removed) {
          break;
        }
        backend->IssueFromLoop(
            Pa().pa_context_get_sink_info_by_index(context, index, OnSinkInfo, request), request);
        return;
      case PA_SUBSCRIPTION_EVENT_SOURCE:
        if (removed) {
          break;
        }
        backend->IssueFromLoop(
            Pa().pa_context_get_source_info_by_index(context, index, OnSourceInfo, request),
            request);
        return;
      case PA_SUBSCRIPTION_EVENT_CARD:
        if (removed) {
          break;
        }
        backend->IssueFromLoop(
            Pa().pa_context_get_card_info_by_index(context, index, OnCardInfo, request), request);
        return;
      case PA_SUBSCRIPTION_EVENT_SERVER:
        backend->IssueFromLoop(Pa().pa_context_get_server_info(context, OnServerInfo, request),
                               request);
        return;
      case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
        if (removed) {
          break;
        }
        // A new stream, or a change of its mute, name or source.
        backend->IssueFromLoop(
            Pa().pa_context_get_source_output_info(context, index, OnSourceOutputInfo, request),
            request);
        return;
      default:
        break;
    }
    delete request;
    if (!removed) {
      return;
    }
    if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
      backend->table.Remove(eRender, index);
    }
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
      backend->table.Remove(eCapture, index);
    }
    if (facility == PA_SUBSCRIPTION_EVENT_CARD) {
      backend->table.RemoveCard(index);
    }
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) {
      backend->sessions.Remove(index);
    }
  }

  static void OnContextState(pa_context* context, void* self) {
    auto* backend = static_cast<PulseAudioBackend*>(self);
    switch (Pa().pa_context_get_state(context)) {
      case PA_CONTEXT_READY:
        // Ready before the read: a client told of an endpoint's return binds
        // it at once, perhaps before the read has ended.
        backend->ready = true;
        backend->unanswered = false;
        if (backend->lossLogged) {
          backend->lossLogged = false;
          Standin::WriteDiagnosticLine(__FILE__, kServerBackLine);
        }
        backend->ReadServerState();
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        // A failed reconnection attempt was never ready: the loss is told once.
        if (backend->ready) {
          backend->lossLogged = true;
          Standin::WriteDiagnosticLine(__FILE__, kServerLostLine);
        }
        backend->ready = false;
        backend->unanswered = false;  // nothing is waited for on a lost connection
        backend->SetConnected(false);
        backend->sessions.LoseServer();
        backend->table.LoseServer();
        backend->ScheduleReconnect();
        backend->SettleStartup();
        break;
      default:
        break;
    }
  }

  static void OnReconnectTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                               void* self) {
    auto* backend = static_cast<PulseAudioBackend*>(self);
    api->time_free(event);
    backend->reconnectTimer = nullptr;
    backend->Connect();
  }
};

PulseAudioBackend::PulseAudioBackend() : PulseAudioBackend(Options{}) {}

PulseAudioBackend::PulseAudioBackend(Options requested)
    : options(std::move(requested)),
      dispatcher(std::make_unique<Standin::NotificationDispatcher>(
          Standin::NotificationDispatcher::Delivery::ByPoster)),
      table(*dispatcher),
      sessionDispatcher(std::make_unique<Standin::NotificationDispatcher>(
          Standin::NotificationDispatcher::Delivery::OwnThread)),
      sessions(*this, *sessionDispatcher),
      loop(PulseLibrary::Load() != nullptr ? Pa().pa_threaded_mainloop_new() : nullptr) {
  if (loop == nullptr) {
    return;  // no server can be reached: every operation fails
  }
  Connect();  // before the loop runs, so no lock is needed yet
  if (Pa().pa_threaded_mainloop_start(loop) < 0) {
    Pa().pa_threaded_mainloop_free(loop);
    loop = nullptr;
    return;
  }
  // The first operations then see the server's devices instead of failing
  // merely because the connection is still being made.
  {
    std::unique_lock<std::mutex> lock(startupMutex);
    connectedChanged.wait_for(lock, options.startupWait, [this] { return startupSettled; });
  }
  // What the first read announced (the devices, the defaults) was so before
  // anyone could register: delivered now, it reaches nobody.
  dispatcher->Flush();
}

PulseAudioBackend::~PulseAudioBackend() {
  if (loop != nullptr) {
    Pa().pa_threaded_mainloop_stop(loop);
    // The loop has stopped: its objects are ours now.
    DropContext();
    if (reconnectTimer != nullptr) {
      Pa().pa_threaded_mainloop_get_api(loop)->time_free(reconnectTimer);
    }
    Pa().pa_threaded_mainloop_free(loop);
    loop = nullptr;
  }
  connected = false;
  // Delivered while the tables still exist.
  sessionDispatcher.reset();
  dispatcher.reset();
}

// ---- Connection (main-loop thread) -------------------------------------------

void PulseAudioBackend::DropContext() {
  if (context == nullptr) {
    return;
  }
  // Its callbacks go first, so that its end calls nothing back.
  Pa().pa_context_set_state_callback(context, nullptr, nullptr);
  Pa().pa_context_set_subscribe_callback(context, nullptr, nullptr);
  Pa().pa_context_disconnect(context);  // cancels what is pending, which frees the loop's requests
  Pa().pa_context_unref(context);
  context = nullptr;
}

void PulseAudioBackend::Connect() {
  DropContext();
  context = Pa().pa_context_new(Pa().pa_threaded_mainloop_get_api(loop), kClientName);
  if (context == nullptr) {
    ScheduleReconnect();
    SettleStartup();
    return;
  }
  Pa().pa_context_set_state_callback(context, &Callbacks::OnContextState, this);
  // Never spawn a server: the user's session owns it.
  const char* server = options.server.empty() ? nullptr : options.server.c_str();
  if (Pa().pa_context_connect(context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    ScheduleReconnect();  // if the failure did not already do it
    SettleStartup();
  }
}

void PulseAudioBackend::ScheduleReconnect() {
  if (reconnectTimer != nullptr) {
    return;
  }
  struct timeval when {};
  Pa().pa_gettimeofday(&when);
  Pa().pa_timeval_add(&when,
                      static_cast<pa_usec_t>(options.reconnectDelay.count()) * PA_USEC_PER_MSEC);
  pa_mainloop_api* api = Pa().pa_threaded_mainloop_get_api(loop);
  reconnectTimer = api->time_new(api, &when, &Callbacks::OnReconnectTimer, this);
}

void PulseAudioBackend::IssueFromLoop(pa_operation* operation, Request* request) {
  if (operation == nullptr) {
    delete request;
    return;
  }
  Pa().pa_operation_set_state_callback(operation, &Callbacks::OnOperationState, request);
  Pa().pa_operation_unref(operation);  // the context keeps it until it ends
}

// Subscribes first, so that no change between the reads and the subscription
// is lost. The replies come in the order of the requests: the cards and
// endpoints are in the table before the defaults are resolved against it.
void PulseAudioBackend::ReadServerState() {
  Pa().pa_context_set_subscribe_callback(context, &Callbacks::OnEvent, this);
  const auto mask = static_cast<pa_subscription_mask_t>(
      PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_CARD |
      PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
  if (pa_operation* subscribed = Pa().pa_context_subscribe(context, mask, nullptr, nullptr)) {
    Pa().pa_operation_unref(subscribed);
  }
  auto* cards = new Request(this, true);
  cards->list = true;
  IssueFromLoop(Pa().pa_context_get_card_info_list(context, &Callbacks::OnCardInfo, cards), cards);
  auto* sinks = new Request(this, true);
  sinks->list = true;
  IssueFromLoop(Pa().pa_context_get_sink_info_list(context, &Callbacks::OnSinkInfo, sinks), sinks);
  auto* sources = new Request(this, true);
  sources->list = true;
  IssueFromLoop(Pa().pa_context_get_source_info_list(context, &Callbacks::OnSourceInfo, sources),
                sources);
  // After the sources, whose names the streams' sessions take.
  auto* outputs = new Request(this, true);
  outputs->list = true;
  IssueFromLoop(
      Pa().pa_context_get_source_output_info_list(context, &Callbacks::OnSourceOutputInfo, outputs),
      outputs);
  auto* server = new Request(this, true);
  server->settles = true;
  IssueFromLoop(Pa().pa_context_get_server_info(context, &Callbacks::OnServerInfo, server), server);
}

void PulseAudioBackend::SetConnected(bool nowConnected) {
  {
    std::lock_guard<std::mutex> lock(startupMutex);
    connected = nowConnected;
  }
  connectedChanged.notify_all();
}

void PulseAudioBackend::SettleStartup() {
  {
    std::lock_guard<std::mutex> lock(startupMutex);
    startupSettled = true;
  }
  connectedChanged.notify_all();
}

bool PulseAudioBackend::Connected() const { return connected; }

bool PulseAudioBackend::Reachable() const { return ready; }

bool PulseAudioBackend::WaitUntilConnected(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(startupMutex);
  return connectedChanged.wait_for(lock, timeout, [this] { return connected.load(); });
}

void PulseAudioBackend::Flush() {
  dispatcher->Flush();
  sessionDispatcher->Flush();
}

// ---- Round trips (callers' threads) -------------------------------------------

bool PulseAudioBackend::RoundTrip(const Issue& issue) {
  // The main loop must never wait for itself.
  if (loop == nullptr || Pa().pa_threaded_mainloop_in_thread(loop)) {
    return false;
  }
  // A server that let the last request run out of time is not asked again
  // until it answers: every caller would otherwise wait the whole bound.
  if (unanswered) {
    return false;
  }
  Request request(this);
  Pa().pa_threaded_mainloop_lock(loop);
  pa_operation* operation = ready ? issue(context, &request) : nullptr;
  if (operation != nullptr) {
    Pa().pa_operation_set_state_callback(operation, &Callbacks::OnOperationState, &request);
  }
  Pa().pa_threaded_mainloop_unlock(loop);
  if (operation == nullptr) {
    return false;
  }

  {
    std::unique_lock<std::mutex> lock(request.mutex);
    request.ended.wait_for(lock, options.roundTripTimeout, [&] { return request.over; });
  }

  Pa().pa_threaded_mainloop_lock(loop);
  const bool done = Pa().pa_operation_get_state(operation) == PA_OPERATION_DONE;
  // A cancelled operation calls nothing any more, so the request may go.
  if (!done) {
    Pa().pa_operation_cancel(operation);
  }
  Pa().pa_operation_set_state_callback(operation, nullptr, nullptr);
  Pa().pa_operation_unref(operation);
  const bool failed = request.failed;
  if (!done && ready && !unanswered) {
    // The server is stalled (or very slow): the probe's answer, which comes
    // after every earlier one, is what lets requests through again.
    unanswered = true;
    auto* probe = new Request(this, true);
    probe->probes = true;
    IssueFromLoop(Pa().pa_context_get_server_info(context, &Callbacks::OnServerInfo, probe), probe);
  }
  Pa().pa_threaded_mainloop_unlock(loop);
  return done && !failed;
}

bool PulseAudioBackend::RefreshEndpoint(EDataFlow flow, const std::string& name) {
  return RoundTrip([&](pa_context* context, Request* request) {
    return flow == eRender ? Pa().pa_context_get_sink_info_by_name(context, name.c_str(),
                                                                   &Callbacks::OnSinkInfo, request)
                           : Pa().pa_context_get_source_info_by_name(
                                 context, name.c_str(), &Callbacks::OnSourceInfo, request);
  });
}

bool PulseAudioBackend::RefreshEverything() {
  const bool cards = RoundTrip([](pa_context* context, Request* request) {
    request->list = true;
    return Pa().pa_context_get_card_info_list(context, &Callbacks::OnCardInfo, request);
  });
  const bool sinks =
      cards && RoundTrip([](pa_context* context, Request* request) {
        request->list = true;
        return Pa().pa_context_get_sink_info_list(context, &Callbacks::OnSinkInfo, request);
      });
  return sinks && RoundTrip([](pa_context* context, Request* request) {
           request->list = true;
           return Pa().pa_context_get_source_info_list(context, &Callbacks::OnSourceInfo, request);
         });
}

bool PulseAudioBackend::RefreshSourceOutputs() {
  return RoundTrip([](pa_context* context, Request* request) {
    request->list = true;
    return Pa().pa_context_get_source_output_info_list(context, &Callbacks::OnSourceOutputInfo,
                                                       request);
  });
}

// Answered from the session table while the subscription keeps it current
// (connected: every stream was read after the subscription was made). In
// between, after the connection is made and before its state has been read,
// the streams are read first. A stalled server answers for nothing, as for
// the volume state.
bool PulseAudioBackend::SessionsKnown() {
  if (!Reachable() || unanswered) {
    return false;
  }
  return Connected() || RefreshSourceOutputs();
}

// ---- Standin::AudioBackend ------------------------------------------------------

// A server that does not answer gives no list: an empty one would read as
// every session having ended.
std::optional<std::vector<Standin::SessionFacts>> PulseAudioBackend::Sessions(
    const std::string& endpointId) {
  if (!SessionsKnown()) {
    return std::nullopt;
  }
  return sessions.Sessions(endpointId);
}

std::optional<Standin::SessionFacts> PulseAudioBackend::Session(const std::string& endpointId,
                                                                const std::string& instanceId) {
  if (!SessionsKnown()) {
    return std::nullopt;
  }
  return sessions.Session(endpointId, instanceId);
}

// Sent even when the table holds the flag already, as for an endpoint's mute.
HRESULT PulseAudioBackend::SetSessionMute(const std::string& endpointId,
                                          const std::string& instanceId, bool muted,
                                          const GUID& eventContext) {
  const auto session = Session(endpointId, instanceId);
  const auto index = sessions.IndexOf(endpointId, instanceId);
  if (!session || !index) {
    return Standin::kDeviceInvalidated;
  }
  const bool changes = session->muted != muted;
  if (changes) {
    sessions.ExpectChange(instanceId, eventContext);
  }
  const bool set = RoundTrip([&](pa_context* context, Request* request) {
    request->changesSession = instanceId;
    request->muted = muted;
    return Pa().pa_context_set_source_output_mute(context, *index, muted ? 1 : 0,
                                                  &Callbacks::OnSuccess, request);
  });
  if (!set) {
    return Standin::kDeviceInvalidated;
  }
  return changes ? S_OK : S_FALSE;
}

void PulseAudioBackend::SessionEnumeratorRequested(const std::string& endpointId) {
  sessions.EnumeratorRequested(endpointId);
}

HRESULT PulseAudioBackend::RegisterSessionNotification(const std::string& endpointId,
                                                       IAudioSessionNotification* notification) {
  return sessions.RegisterNotification(endpointId, notification);
}

HRESULT PulseAudioBackend::UnregisterSessionNotification(const std::string& endpointId,
                                                         IAudioSessionNotification* notification) {
  return sessions.UnregisterNotification(endpointId, notification);
}

HRESULT PulseAudioBackend::RegisterSessionEvents(const std::string& endpointId,
                                                 const std::string& instanceId,
                                                 IAudioSessionEvents* events) {
  return sessions.RegisterEvents(endpointId, instanceId, events);
}

HRESULT PulseAudioBackend::UnregisterSessionEvents(const std::string& endpointId,
                                                   const std::string& instanceId,
                                                   IAudioSessionEvents* events) {
  return sessions.UnregisterEvents(endpointId, instanceId, events);
}

std::optional<std::string> PulseAudioBackend::ProcessImagePath(std::uint32_t processId) {
  return sessions.Binary(processId);
}

void PulseAudioBackend::HostLinkRegistered() {
  if (loop == nullptr) {
    Standin::WriteDiagnosticLine(__FILE__, kServerLostLine);  // libpulse is missing: for good
    return;
  }
  Pa().pa_threaded_mainloop_lock(loop);
  // Its return is then told as well; a loss before the link was up was
  // written where nobody read it.
  if (!ready && !lossLogged) {
    lossLogged = true;
    Standin::WriteDiagnosticLine(__FILE__, kServerLostLine);
  }
  Pa().pa_threaded_mainloop_unlock(loop);
}

bool PulseAudioBackend::PlaySound(Standin::PcmSound sound) {
  std::lock_guard<std::mutex> lock(soundMutex);
  if (!sounds) {
    sounds = std::make_unique<PulseSoundPlayer>(options.server);
  }
  return sounds->Play(std::move(sound));
}

void PulseAudioBackend::StopSound() {
  std::lock_guard<std::mutex> lock(soundMutex);
  if (sounds) {
    sounds->Stop();
  }
}

// The enumerator needs no server; its calls fail while none is reachable, and
// notification clients registered on it meanwhile hear of the server's return.
bool PulseAudioBackend::CreateEnumerator() { return true; }

std::vector<std::string> PulseAudioBackend::EndpointIds(EDataFlow flow, DWORD stateMask) {
  if (Reachable()) {
    RefreshEverything();
  }
  return table.Ids(flow, stateMask);
}

bool PulseAudioBackend::OpenEndpoint(const std::string& id) {
  if (!Reachable() || id.empty()) {
    return false;
  }
  if (table.Knows(id)) {
    return true;
  }
  // Perhaps so new that its event has not been read yet.
  return RefreshEndpoint(eCapture, id) || RefreshEndpoint(eRender, id) ? table.Knows(id) : false;
}

std::optional<Standin::EndpointFacts> PulseAudioBackend::Facts(const std::string& id) {
  return table.Facts(id);
}

HRESULT PulseAudioBackend::ActivateEndpointVolume(const std::string& id,
                                                  std::uint64_t& activation) {
  // As on Windows: no audio service, or an endpoint that is not active.
  if (!Reachable()) {
    return Standin::kAudioServiceNotRunning;
  }
  if (!table.IsPresent(id)) {
    return Standin::kDeviceInvalidated;
  }
  activation = 0;  // every interface names its endpoint by id alone
  return S_OK;
}

// Answered from the table while the subscription keeps it current: the
// endpoint is present there (its state was read after the subscription was
// made) and the server answers. A change this process made is seen at once,
// from its acknowledgement. Only an endpoint that the table does not hold
// as present (seen for the first time, or not read again since a
// reconnection) costs a round trip. A server that let a request run out of
// time answers for nothing: a key would show a state nobody can confirm.
std::optional<PresentVolume> PulseAudioBackend::CurrentVolume(const std::string& id) {
  if (!Reachable() || unanswered) {
    return std::nullopt;
  }
  if (auto known = table.Volume(id)) {
    return known;
  }
  const auto flow = table.FlowOf(id);
  if (!flow || !RefreshEndpoint(*flow, id)) {
    return std::nullopt;
  }
  return table.Volume(id);
}

std::optional<Standin::VolumeState> PulseAudioBackend::Volume(const std::string& id) {
  const auto volume = CurrentVolume(id);
  if (!volume) {
    return std::nullopt;
  }
  Standin::VolumeState state{volume->muted, volume->level, {}};
  for (unsigned channel = 0; channel < volume->volume.channels; ++channel) {
    state.channels.push_back(static_cast<float>(volume->volume.values[channel]) /
                             static_cast<float>(PA_VOLUME_NORM));
  }
  return state;
}

// The request is sent even when the table holds the flag already: a change
// it has not heard of yet must not swallow it, and the server ignores a flag
// it has. Only a change is announced, so only then does a notification carry
// the caller's event context.
HRESULT PulseAudioBackend::SetMute(const std::string& id, bool muted, const GUID& eventContext) {
  const auto current = CurrentVolume(id);
  if (!current) {
    return Standin::kDeviceInvalidated;
  }
  const bool changes = current->muted != muted;
  if (changes) {
    table.ExpectChange(id, eventContext);
  }
  const bool set = RoundTrip([&](pa_context* context, Request* request) {
    request->changes = id;
    request->muted = muted;
    return current->flow == eRender
               ? Pa().pa_context_set_sink_mute_by_name(context, id.c_str(), muted,
                                                       &Callbacks::OnSuccess, request)
               : Pa().pa_context_set_source_mute_by_name(context, id.c_str(), muted,
                                                         &Callbacks::OnSuccess, request);
  });
  if (!set) {
    return Standin::kDeviceInvalidated;
  }
  return changes ? S_OK : S_FALSE;
}

// Sent whatever the table holds, for the same reason as SetMute.
HRESULT PulseAudioBackend::SetLevel(const std::string& id, float level, const GUID& eventContext) {
  if (!(level >= 0.0f && level <= 1.0f)) {
    return E_INVALIDARG;
  }
  const auto current = CurrentVolume(id);
  if (!current) {
    return Standin::kDeviceInvalidated;
  }
  pa_cvolume volume = current->volume;
  const auto target = static_cast<pa_volume_t>(std::lround(level * PA_VOLUME_NORM));
  if (volume.channels == 0) {
    Pa().pa_cvolume_set(&volume, 1, target);
  }
  const bool changes = Pa().pa_cvolume_max(&volume) != target;
  Pa().pa_cvolume_scale(&volume, target);  // keeps the balance between channels
  return SendVolume(id, *current, volume, changes, eventContext);
}

// One channel, the others as the table holds them; a level above 1 amplifies
// (1.5 is 150 %), up to the server's maximum.
HRESULT PulseAudioBackend::SetChannelLevel(const std::string& id, UINT channel, float level,
                                           const GUID& eventContext) {
  const float maximum = static_cast<float>(PA_VOLUME_MAX) / static_cast<float>(PA_VOLUME_NORM);
  if (!(level >= 0.0f && level <= maximum)) {
    return E_INVALIDARG;
  }
  const auto current = CurrentVolume(id);
  if (!current) {
    return Standin::kDeviceInvalidated;
  }
  pa_cvolume volume = current->volume;
  if (channel >= volume.channels) {
    return E_INVALIDARG;
  }
  const auto target = static_cast<pa_volume_t>(std::lround(level * PA_VOLUME_NORM));
  const bool changes = volume.values[channel] != target;
  volume.values[channel] = target;
  return SendVolume(id, *current, volume, changes, eventContext);
}

HRESULT PulseAudioBackend::SendVolume(const std::string& id, const PresentVolume& current,
                                      const pa_cvolume& volume, bool changes,
                                      const GUID& eventContext) {
  if (changes) {
    table.ExpectChange(id, eventContext);
  }
  const bool set = RoundTrip([&](pa_context* context, Request* request) {
    request->changes = id;
    request->volume = volume;
    return current.flow == eRender
               ? Pa().pa_context_set_sink_volume_by_name(context, id.c_str(), &volume,
                                                         &Callbacks::OnSuccess, request)
               : Pa().pa_context_set_source_volume_by_name(context, id.c_str(), &volume,
                                                           &Callbacks::OnSuccess, request);
  });
  if (!set) {
    return Standin::kDeviceInvalidated;
  }
  return changes ? S_OK : S_FALSE;
}

// The server has one default sink and one default source; each stands for all
// three roles.
std::optional<std::string> PulseAudioBackend::DefaultEndpoint(EDataFlow flow, ERole role) {
  // Answered from the table, which the server's change events keep current:
  // the settings conversion asks on every key event.
  if ((flow != eRender && flow != eCapture) || !Standin::IsRole(role) || !Reachable()) {
    return std::nullopt;
  }
  return table.Default(flow);
}

HRESULT PulseAudioBackend::SetDefaultEndpoint(const std::string& id, ERole role) {
  if (!Standin::IsRole(role)) {
    return E_INVALIDARG;
  }
  if (!Reachable()) {
    return Standin::kDeviceInvalidated;
  }
  const auto flow = table.FlowOf(id);
  if (!flow || !table.IsPresent(id)) {
    return E_NOTFOUND;
  }
  const bool set = RoundTrip([&](pa_context* context, Request* request) {
    return *flow == eRender ? Pa().pa_context_set_default_sink(context, id.c_str(),
                                                               &Callbacks::OnSuccess, request)
                            : Pa().pa_context_set_default_source(context, id.c_str(),
                                                                 &Callbacks::OnSuccess, request);
  });
  if (!set) {
    return E_FAIL;
  }
  // Read back at once, so that the caller's next query sees its own change
  // without waiting for the server's change event.
  RoundTrip([](pa_context* context, Request* request) {
    return Pa().pa_context_get_server_info(context, &Callbacks::OnServerInfo, request);
  });
  return S_OK;
}

HRESULT PulseAudioBackend::RegisterVolumeCallback(const std::string& id,
                                                  IAudioEndpointVolumeCallback* callback) {
  if (!Reachable() || !table.IsPresent(id)) {
    return Standin::kDeviceInvalidated;
  }
  return dispatcher->AddVolumeCallback(id, callback);
}

HRESULT PulseAudioBackend::UnregisterVolumeCallback(const std::string& id,
                                                    IAudioEndpointVolumeCallback* callback) {
  return dispatcher->RemoveVolumeCallback(id, callback);
}

HRESULT PulseAudioBackend::RegisterEndpointClient(IMMNotificationClient* client) {
  return dispatcher->AddEndpointClient(client);
}

HRESULT PulseAudioBackend::UnregisterEndpointClient(IMMNotificationClient* client) {
  return dispatcher->RemoveEndpointClient(client);
}

PulseAudioBackend& ProcessBackend() {
  static PulseAudioBackend* const backend = new PulseAudioBackend();
  return *backend;
}

}  // namespace Pulse
