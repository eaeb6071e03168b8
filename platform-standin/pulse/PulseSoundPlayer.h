// The feedback sounds on a PulseAudio server: each sound is a playback
// stream on the default sink, of a client of its own named kSoundClientName,
// so that a mixer shows it apart from the backend's own connection. The
// connection is made at the first sound and again after the server was lost;
// the main-loop thread is the player's own.
//
//   Pulse::PulseSoundPlayer player("");   // the server the environment names
//   player.Play(std::move(sound));        // returns at once; stops the one before
//   player.Stop();
#pragma once

#include <pulse/pulseaudio.h>

#include <cstddef>
#include <optional>
#include <string>

#include "pulse/PulseLibrary.h"
#include "runtime/PcmSound.h"

namespace Pulse {

// The application name that the server, and a mixer, shows for the sounds.
inline constexpr const char* kSoundClientName = "Hushkey feedback sounds";

class PulseSoundPlayer {
 public:
  // `server`: e.g. "unix:/run/user/1000/pulse/native"; empty: as the
  // environment says (PULSE_SERVER, else the session's).
  explicit PulseSoundPlayer(std::string server);
  // Stops the sound and the main loop (joins its thread).
  ~PulseSoundPlayer();
  PulseSoundPlayer(const PulseSoundPlayer&) = delete;
  PulseSoundPlayer& operator=(const PulseSoundPlayer&) = delete;

  // Stops the sound that plays and starts `sound` once the server is
  // reached. False when no connection can be started (no libpulse, a server
  // address that does not parse); a server found unreachable later writes one
  // diagnostic line, and another one only after a sound has played since.
  // Any thread but the player's own.
  bool Play(Standin::PcmSound sound);
  void Stop();

 private:
  // Everything below runs with the main loop's lock held: on its thread (the
  // callbacks, for which libpulse holds it) or in Play and Stop, which take it.
  bool ConnectLocked();
  void StartLocked();
  void StopStreamLocked();
  void WriteLocked(std::size_t writable);
  void ServerUnreachableLocked(int error);

  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  // A stream stopped before the server had made it.
  static void OnAbandonedState(pa_stream* stream, void* self);
  static void OnWritable(pa_stream* stream, std::size_t writable, void* self);
  static void OnDrained(pa_stream* stream, int success, void* self);

  const PulseLibrary* const pa;
  const std::string server;
  pa_threaded_mainloop* loop = nullptr;
  // Guarded by the main loop's lock, as said above.
  pa_context* context = nullptr;
  std::optional<Standin::PcmSound> waiting;  // until the context is ready
  pa_stream* stream = nullptr;
  Standin::PcmSound playing;  // the stream's sound
  std::size_t written = 0;    // of playing.samples
  bool unreachableLogged = false;
};

}  // namespace Pulse
