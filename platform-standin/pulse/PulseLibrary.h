// libpulse, loaded with dlopen when the PulseAudio backend is brought up, so
// that a process on the simulated audio system maps none of its libraries
// (libpulse and the two dozen it needs). Its headers give the types and
// declarations; every function the backend calls is reached through here.
//
//   const Pulse::PulseLibrary* pa = Pulse::PulseLibrary::Load();  // null: not installed
//   pa_threaded_mainloop* loop = pa->pa_threaded_mainloop_new();
#pragma once

#include <pulse/pulseaudio.h>

namespace Pulse {

// The functions, one X(name) each.
#define HUSHKEY_PULSE_FUNCTIONS(X)          \
  X(pa_context_connect)                     \
  X(pa_context_disconnect)                  \
  X(pa_context_errno)                       \
  X(pa_context_get_card_info_by_index)      \
  X(pa_context_get_card_info_list)          \
  X(pa_context_get_server_info)             \
  X(pa_context_get_sink_info_by_index)      \
  X(pa_context_get_sink_info_by_name)       \
  X(pa_context_get_sink_info_list)          \
  X(pa_context_get_source_info_by_index)    \
  X(pa_context_get_source_info_by_name)     \
  X(pa_context_get_source_info_list)        \
  X(pa_context_get_source_output_info)      \
  X(pa_context_get_source_output_info_list) \
  X(pa_context_get_state)                   \
  X(pa_context_new)                         \
  X(pa_context_new_with_proplist)           \
  X(pa_context_set_default_sink)            \
  X(pa_context_set_default_source)          \
  X(pa_context_set_sink_mute_by_name)       \
  X(pa_context_set_sink_volume_by_name)     \
  X(pa_context_set_source_mute_by_name)     \
  X(pa_context_set_source_output_mute)      \
  X(pa_context_set_source_volume_by_name)   \
  X(pa_context_set_state_callback)          \
  X(pa_context_set_subscribe_callback)      \
  X(pa_context_subscribe)                   \
  X(pa_context_unref)                       \
  X(pa_cvolume_max)                         \
  X(pa_cvolume_scale)                       \
  X(pa_cvolume_set)                         \
  X(pa_gettimeofday)                        \
  X(pa_operation_cancel)                    \
  X(pa_operation_get_state)                 \
  X(pa_operation_set_state_callback)        \
  X(pa_operation_unref)                     \
  X(pa_proplist_free)                       \
  X(pa_proplist_gets)                       \
  X(pa_proplist_new)                        \
  X(pa_proplist_sets)                       \
  X(pa_stream_connect_playback)             \
  X(pa_stream_disconnect)                   \
  X(pa_stream_drain)                        \
  X(pa_stream_get_state)                    \
  X(pa_stream_new_with_proplist)            \
  X(pa_stream_set_state_callback)           \
  X(pa_stream_set_write_callback)           \
  X(pa_stream_unref)                        \
  X(pa_stream_write)                        \
  X(pa_strerror)                            \
  X(pa_threaded_mainloop_free)              \
  X(pa_threaded_mainloop_get_api)           \
  X(pa_threaded_mainloop_in_thread)         \
  X(pa_threaded_mainloop_lock)              \
  X(pa_threaded_mainloop_new)               \
  X(pa_threaded_mainloop_start)             \
  X(pa_threaded_mainloop_stop)              \
  X(pa_threaded_mainloop_unlock)            \
  X(pa_timeval_add)

struct PulseLibrary {
#define HUSHKEY_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
  HUSHKEY_PULSE_FUNCTIONS(HUSHKEY_PULSE_MEMBER)
#undef HUSHKEY_PULSE_MEMBER

  // The library, loaded on the first call (thread-safe) and kept until the
  // process ends; null when libpulse.so.0 or one of the functions is missing.
  static const PulseLibrary* Load();
};

}  // namespace Pulse
