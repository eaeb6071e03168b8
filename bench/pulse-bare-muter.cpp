// The floor of the press benchmark: a bare libpulse client on the plug-in's
// own stack (libpulse's threaded main loop) that sets one source's mute flag
// for every byte it reads from a pipe: '1' mutes, '0' unmutes. The request is
// issued from the reading thread under the main-loop lock, as the plug-in's
// backend issues its own, and not waited for.
//
// Usage: pulse-bare-muter <server> <source name> <fifo path>
// The fifo is opened once the connection is ready; bytes written before that
// wait in it.
#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Runs on libpulse's main-loop thread.
void OnContextState(pa_context* context, void* userdata) {
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state))
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pulse-bare-muter <server> <source name> <fifo path>\n");
    return 2;
  }
  const std::string source = argv[2];
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "pulse-bare-muter");
  pa_context_set_state_callback(context, OnContextState, loop);
  pa_threaded_mainloop_lock(loop);
  if (pa_context_connect(context, argv[1], PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(loop) < 0) {
    pa_threaded_mainloop_unlock(loop);
    return 1;
  }
  while (pa_context_get_state(context) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
      pa_threaded_mainloop_unlock(loop);
      return 1;
    }
    pa_threaded_mainloop_wait(loop);
  }
  pa_threaded_mainloop_unlock(loop);

  const int fifo = ::open(argv[3], O_RDONLY);
  if (fifo < 0) return 1;
  char byte = 0;
  while (::read(fifo, &byte, 1) == 1) {
    if (byte != '0' && byte != '1') continue;
    pa_threaded_mainloop_lock(loop);
    if (pa_operation* set = pa_context_set_source_mute_by_name(context, source.c_str(), byte == '1',
                                                               nullptr, nullptr))
      pa_operation_unref(set);
    pa_threaded_mainloop_unlock(loop);
  }
  ::close(fifo);

  pa_threaded_mainloop_stop(loop);
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_threaded_mainloop_free(loop);
  return 0;
}
