// The floor of the PulseAudio benchmark: a plain libpulse subscriber on the
// plug-in's own stack (libpulse's threaded main loop, one hand-off to the I/O
// thread of the plug-in's WebSocket client configuration) that does what any
// subscriber must to learn a source's mute flag, and nothing more: on each
// source change event it reads that source's info, and when the named
// source's flag changed it sends the host one message of "setState"'s size.
//
// Usage: pulse-floor-peer <port> <server> <source name>
// It registers first; the text "report" from the host is answered with one
// line per change sent, "<event ns> <info ns>": the steady-clock times (the
// system's monotonic clock, the same in every process) at which the event and
// the info arrived.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/ESDWebSocket.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t Nanos(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

struct Peer {
  asio::io_context ioContext;
  WebsocketClient client;
  websocketpp::connection_hdl handle;  // I/O thread only
  std::string source;

  // Main-loop thread only.
  bool known = false;
  bool muted = false;
  Clock::time_point eventAt;

  std::mutex timesMutex;  // guards times
  std::vector<std::pair<std::int64_t, std::int64_t>> times;
};

// Runs on libpulse's main-loop thread.
void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* peer = static_cast<Peer*>(userdata);
  if (eol != 0 || info == nullptr || peer->source != info->name) {
    return;
  }
  const bool muted = info->mute != 0;
  const bool changed = peer->known && muted != peer->muted;
  peer->known = true;
  peer->muted = muted;
  if (!changed) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(peer->timesMutex);
    peer->times.emplace_back(Nanos(peer->eventAt), Nanos(Clock::now()));
  }
  const int state = muted ? 0 : 1;
  asio::post(peer->ioContext, [peer, state] {
    websocketpp::lib::error_code ignored;
    peer->client.send(peer->handle,
                      "{\"context\":\"k0\",\"event\":\"setState\",\"payload\":{\"state\":" +
                          std::to_string(state) + "}}",
                      websocketpp::frame::opcode::text, ignored);
  });
}

// Runs on libpulse's main-loop thread.
void OnEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
             void* userdata) {
  auto* peer = static_cast<Peer*>(userdata);
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE ||
      (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
    return;
  }
  peer->eventAt = Clock::now();
  if (pa_operation* read =
          pa_context_get_source_info_by_index(context, index, OnSourceInfo, peer)) {
    pa_operation_unref(read);
  }
}

void OnContextState(pa_context* context, void* userdata) {
  if (pa_context_get_state(context) != PA_CONTEXT_READY) {
    return;
  }
  auto* peer = static_cast<Peer*>(userdata);
  pa_context_set_subscribe_callback(context, OnEvent, peer);
  if (pa_operation* subscribed =
          pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr)) {
    pa_operation_unref(subscribed);
  }
  if (pa_operation* read =
          pa_context_get_source_info_by_name(context, peer->source.c_str(), OnSourceInfo, peer)) {
    pa_operation_unref(read);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pulse-floor-peer <port> <server> <source name>\n");
    return 2;
  }
  Peer peer;
  peer.source = argv[3];

  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "pulse-floor-peer");
  pa_context_set_state_callback(context, OnContextState, &peer);
  if (pa_context_connect(context, argv[2], PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(loop) < 0) {
    return 1;
  }

  peer.client.clear_access_channels(websocketpp::log::alevel::all);
  peer.client.clear_error_channels(websocketpp::log::elevel::all);
  peer.client.init_asio(&peer.ioContext);
  DisableNagle(peer.client);
  peer.client.set_open_handler([&peer](websocketpp::connection_hdl handle) {
    peer.handle = handle;
    websocketpp::lib::error_code ignored;
    peer.client.send(handle, std::string("{\"event\":\"registerPlugin\",\"uuid\":\"bench-uuid\"}"),
                     websocketpp::frame::opcode::text, ignored);
  });
  // Runs on the I/O thread.
  peer.client.set_message_handler(
      [&peer](websocketpp::connection_hdl handle, WebsocketClient::message_ptr message) {
        if (message->get_payload() != "report") {
          return;
        }
        std::string report;
        {
          std::lock_guard<std::mutex> lock(peer.timesMutex);
          for (const auto& [event, info] : peer.times) {
            report += std::to_string(event) + " " + std::to_string(info) + "\n";
          }
        }
        websocketpp::lib::error_code ignored;
        peer.client.send(handle, report, websocketpp::frame::opcode::text, ignored);
      });
  websocketpp::lib::error_code error;
  auto connection = peer.client.get_connection(std::string("ws://127.0.0.1:") + argv[1], error);
  if (error) {
    return 1;
  }
  peer.client.connect(connection);
  peer.ioContext.run();

  pa_threaded_mainloop_stop(loop);
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_threaded_mainloop_free(loop);
  return 0;
}
