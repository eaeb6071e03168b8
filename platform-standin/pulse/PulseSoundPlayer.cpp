/*
 * Plays one sound at a time through libpulse. Play parks the sound in `waiting`; a ready context
 * starts it at once, a connecting one starts it from OnContextState, and otherwise ConnectLocked
 * makes a new context. StartLocked moves it to `playing` and opens a stream, whose write requests
 * then pull the bytes through WriteLocked until a drain ends it. The fields are shared between
 * callers and the main-loop thread, so the methods ending in Locked count on the loop's lock being
 * held already.
 */
#include "pulse/PulseSoundPlayer.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "runtime/DiagnosticLines.h"

namespace Pulse {
namespace {

constexpr const char* kStreamName = "Feedback sound";

// 8-bit samples are unsigned, the wider ones signed little-endian, with 24 bits packed in three
// bytes. A depth not listed here is played as 16-bit.
pa_sample_format_t FormatOf(const Standin::PcmSound& sound) {
  switch (sound.bitsPerSample) {
    case 8:
      return PA_SAMPLE_U8;
    case 24:
      return PA_SAMPLE_S24LE;
    case 32:
      return PA_SAMPLE_S32LE;
    default:
      return PA_SAMPLE_S16LE;
  }
}

// A property list that frees itself.
struct ProplistFree {
  const PulseLibrary* pa;
  void operator()(pa_proplist* list) const { pa->pa_proplist_free(list); }
};
using Proplist = std::unique_ptr<pa_proplist, ProplistFree>;

// Holds the main loop's lock for its scope.
class LoopLock {
 public:
  // Not for use in the callbacks: libpulse holds the lock on the main-loop thread and does not
  // allow taking it there.
  LoopLock(const PulseLibrary* pa, pa_threaded_mainloop* loop) : pa(pa), loop(loop) {
    pa->pa_threaded_mainloop_lock(loop);
  }
  ~LoopLock() { pa->pa_threaded_mainloop_unlock(loop); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  const PulseLibrary* pa;
  pa_threaded_mainloop* loop;
};

}  // namespace

// Starts the loop's thread but connects to nothing. `loop` stays null when the library is missing
// or the thread does not start, and that null is what Play, Stop and the destructor test before
// they touch `pa`.
PulseSoundPlayer::PulseSoundPlayer(std::string server)
    : pa(PulseLibrary::Load()), server(std::move(server)) {
  if (pa == nullptr) {
    return;
  }
  loop = pa->pa_threaded_mainloop_new();
  if (loop != nullptr && pa->pa_threaded_mainloop_start(loop) < 0) {
    pa->pa_threaded_mainloop_free(loop);
    loop = nullptr;
  }
}

PulseSoundPlayer::~PulseSoundPlayer() {
  if (loop == nullptr) {
    return;
  }
  {
    LoopLock lock(pa, loop);
    waiting.reset();
    StopStreamLocked();
    if (context != nullptr) {
      // The callback goes first, so that disconnecting does not call into a player being
      // destroyed. Disconnecting also terminates streams left to OnAbandonedState, which gives
      // back their references while this object still exists.
      pa->pa_context_set_state_callback(context, nullptr, nullptr);
      pa->pa_context_disconnect(context);
      pa->pa_context_unref(context);
      context = nullptr;
    }
  }
  // Outside the lock's scope: stopping joins the loop's thread, which needs that lock to finish
  // its iteration.
  pa->pa_threaded_mainloop_stop(loop);
  pa->pa_threaded_mainloop_free(loop);
}

bool PulseSoundPlayer::Play(Standin::PcmSound sound) {
  if (loop == nullptr) {
    Standin::WriteDiagnosticLine(__FILE__,
                                 "Feedback sound not played: the PulseAudio client library "
                                 "(libpulse.so.0) could not be loaded");
    return false;
  }
  LoopLock lock(pa, loop);
  StopStreamLocked();
  // Replaces a sound that still waits, so after several calls during one connection attempt the
  // last sound is the one that starts.
  waiting = std::move(sound);
  // Having no context counts as a terminated one, so the first sound and the first after a lost
  // server both end in ConnectLocked.
  const pa_context_state_t state =
      context != nullptr ? pa->pa_context_get_state(context) : PA_CONTEXT_TERMINATED;
  if (state == PA_CONTEXT_READY) {
    // A stream that cannot be made is logged there and does not change the result.
    StartLocked();
    return true;
  }
  if (PA_CONTEXT_IS_GOOD(state)) {
    return true;  // still connecting: the sound starts when it is ready
  }
  return ConnectLocked();
}

void PulseSoundPlayer::Stop() {
  if (loop == nullptr) {
    return;
  }
  LoopLock lock(pa, loop);
  // Without this, a context still connecting would start the sound once it is ready. The
  // connection itself is kept for the next sound.
  waiting.reset();
  StopStreamLocked();
}

bool PulseSoundPlayer::ConnectLocked() {
  // A context that failed or ended cannot be connected again, so it is replaced.
  if (context != nullptr) {
    pa->pa_context_set_state_callback(context, nullptr, nullptr);
    pa->pa_context_disconnect(context);
    pa->pa_context_unref(context);
    context = nullptr;
  }
  Proplist properties(pa->pa_proplist_new(), ProplistFree{pa});
  pa->pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_ID, "com.velquist.hushkey");
  pa->pa_proplist_sets(properties.get(), PA_PROP_MEDIA_ROLE, "event");
  context = pa->pa_context_new_with_proplist(pa->pa_threaded_mainloop_get_api(loop),
                                             kSoundClientName, properties.get());
  if (context == nullptr) {
    Standin::WriteDiagnosticLine(__FILE__, "Feedback sound not played: no PulseAudio context");
    waiting.reset();
    return false;
  }
  pa->pa_context_set_state_callback(context, OnContextState, this);
  // A null server leaves the choice to libpulse, and NOAUTOSPAWN keeps it from starting a daemon.
  // After a failure `context` stays set: the next ConnectLocked or the destructor releases it.
  if (pa->pa_context_connect(context, server.empty() ? nullptr : server.c_str(),
                             PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    ServerUnreachableLocked(pa->pa_context_errno(context));
    return false;
  }
  return true;
}

void PulseSoundPlayer::StartLocked() {
  // Stop may have emptied it while the context was connecting.
  if (!waiting) {
    return;
  }
  playing = std::move(*waiting);
  // Moving the sound out leaves the optional engaged, so it has to be emptied explicitly.
  waiting.reset();
  written = 0;
  pa_sample_spec spec{};
  spec.format = FormatOf(playing);
  spec.rate = playing.rate;
  spec.channels = static_cast<std::uint8_t>(playing.channels);
  Proplist properties(pa->pa_proplist_new(), ProplistFree{pa});
  pa->pa_proplist_sets(properties.get(), PA_PROP_MEDIA_ROLE, "event");
  stream = pa->pa_stream_new_with_proplist(context, kStreamName, &spec, nullptr, properties.get());
  if (stream == nullptr) {
    Standin::WriteDiagnosticLine(__FILE__, std::string("Feedback sound not played: ") +
                                               pa->pa_strerror(pa->pa_context_errno(context)));
    return;
  }
  // Both callbacks are set before connecting, so that no state change or write request is missed.
  pa->pa_stream_set_state_callback(stream, OnStreamState, this);
  pa->pa_stream_set_write_callback(stream, OnWritable, this);
  if (pa->pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr,
                                     nullptr) < 0) {
    Standin::WriteDiagnosticLine(__FILE__, std::string("Feedback sound not played: ") +
                                               pa->pa_strerror(pa->pa_context_errno(context)));
    StopStreamLocked();
  }
}

void PulseSoundPlayer::StopStreamLocked() {
  if (stream == nullptr) {
    return;
  }
  // An abandoned stream lives on, and a write request of its own would run WriteLocked on whatever
  // `stream` and `playing` hold by then.
  pa->pa_stream_set_write_callback(stream, nullptr, nullptr);
  const pa_stream_state_t state = pa->pa_stream_get_state(stream);
  if (state == PA_STREAM_CREATING) {
    // The server has not made it yet, and a stream is disconnected only once
    // it has: it goes as soon as it is ready (OnAbandonedState keeps our
    // reference until then).
    pa->pa_stream_set_state_callback(stream, OnAbandonedState, this);
    stream = nullptr;
    return;
  }
  pa->pa_stream_set_state_callback(stream, nullptr, nullptr);
  // A stream that failed or has already terminated needs no disconnect, just its reference given
  // back.
  if (state == PA_STREAM_READY) {
    pa->pa_stream_disconnect(stream);
  }
  pa->pa_stream_unref(stream);
  stream = nullptr;
}

// Answers one write request. For a sound of 10000 bytes and requests of 4096, the calls write
// 4096, 4096 and 1808 bytes, and the third goes on to the drain. An empty sound reaches the drain
// at the first request.
void PulseSoundPlayer::WriteLocked(std::size_t writable) {
  const std::size_t left = playing.samples.size() - written;
  const std::size_t now = std::min(left, writable);
  if (now > 0) {
    // libpulse copies the bytes (no free callback).
    pa->pa_stream_write(stream, playing.samples.data() + written, now, nullptr, 0,
                        PA_SEEK_RELATIVE);
    written += now;
  }
  if (written == playing.samples.size()) {
    // With the callback left in place, a further request would ask for another drain.
    pa->pa_stream_set_write_callback(stream, nullptr, nullptr);
    if (pa_operation* drain = pa->pa_stream_drain(stream, OnDrained, this)) {
      // Gives back the handle without cancelling the drain; OnDrained is still called.
      pa->pa_operation_unref(drain);
    }
  }
}

void PulseSoundPlayer::ServerUnreachableLocked(int error) {
  // The sound is dropped, not saved for a later connection. The flag below stays set until a
  // stream becomes ready, so ten sounds in a row against a dead server write one line.
  waiting.reset();
  if (!unreachableLogged) {
    unreachableLogged = true;
    Standin::WriteDiagnosticLine(
        __FILE__, std::string("Feedback sounds not played: the audio server is not reachable (") +
                      pa->pa_strerror(error) + ")");
  }
}

// The callbacks run on the main-loop thread, with its lock held.
void PulseSoundPlayer::OnContextState(pa_context* context, void* self) {
  auto* player = static_cast<PulseSoundPlayer*>(self);
  const pa_context_state_t state = player->pa->pa_context_get_state(context);
  // FAILED covers both a connection that never came up and one lost later; in the second case
  // `stream` stays set until the next Play or Stop, or the destructor. Other states need no
  // action.
  if (state == PA_CONTEXT_READY) {
    player->StartLocked();
  } else if (state == PA_CONTEXT_FAILED) {
    // The context is replaced at the next sound, not here in its own callback.
    player->ServerUnreachableLocked(player->pa->pa_context_errno(context));
  }
}

void PulseSoundPlayer::OnStreamState(pa_stream* stream, void* self) {
  auto* player = static_cast<PulseSoundPlayer*>(self);
  const pa_stream_state_t state = player->pa->pa_stream_get_state(stream);
  if (state == PA_STREAM_READY) {
    player->unreachableLogged = false;
  } else if (state == PA_STREAM_FAILED) {
    Standin::WriteDiagnosticLine(
        __FILE__, std::string("Feedback sound failed: ") +
                      player->pa->pa_strerror(player->pa->pa_context_errno(player->context)));
  }
}

// Owns the reference that StopStreamLocked left behind and usually runs twice: at READY it
// disconnects, and the resulting TERMINATED brings it back to release the stream. A stream whose
// creation fails goes straight to the release.
void PulseSoundPlayer::OnAbandonedState(pa_stream* stream, void* self) {
  const PulseLibrary* pa = static_cast<PulseSoundPlayer*>(self)->pa;
  const pa_stream_state_t state = pa->pa_stream_get_state(stream);
  if (state == PA_STREAM_READY) {
    pa->pa_stream_disconnect(stream);
  } else if (!PA_STREAM_IS_GOOD(state)) {
    // libpulse holds a reference of its own while it calls this.
    pa->pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa->pa_stream_unref(stream);
  }
}

void PulseSoundPlayer::OnWritable(pa_stream* /*stream*/, std::size_t writable, void* self) {
  static_cast<PulseSoundPlayer*>(self)->WriteLocked(writable);
}

void PulseSoundPlayer::OnDrained(pa_stream* stream, int /*success*/, void* self) {
  auto* player = static_cast<PulseSoundPlayer*>(self);
  // Played to its end: the stream leaves the mixer now; the object goes at
  // the next sound (not from within its own callback).
  if (stream == player->stream) {
    // `stream` stays set, so that StopStreamLocked gives back the reference later. A drain that
    // belongs to another stream leaves the current one alone.
    player->pa->pa_stream_disconnect(stream);
  }
}

}  // namespace Pulse
