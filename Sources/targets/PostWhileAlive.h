// Hands an audio notification to the I/O thread for an object that may be
// gone by then (an action, a group).
#pragma once

#include <exception>
#include <memory>
#include <utility>

#include "sdk/ESDLog.h"
#include "sdk/ESDWebSocket.h"

namespace PostWhileAliveDetail {

// Logs what a notification lost; never throws, as it runs inside a catch on
// a thread that must go on. A line that cannot be built or sent has nowhere
// else to go.
inline void LogLost(const char* what, const std::exception* error) noexcept {
  try {
    ESDLog::Write(__FILE__, std::string(what) + (error ? std::string(": ") + error->what() : ""));
  } catch (...) {
  }
}

}  // namespace PostWhileAliveDetail

// Runs `handler(object)` on the I/O thread if the object still exists there.
// Called on an audio notification thread: it only posts, and the weak
// reference is locked on the I/O thread alone, so the object is never
// touched, or destroyed, on the notification thread. Whatever the handler
// raises stops there, with a log line: nothing may escape into the I/O loop,
// and what the key shows stays as it was.
template <typename Object, typename Handler>
void PostWhileAlive(const std::shared_ptr<asio::io_context>& ioContext,
                    const std::weak_ptr<Object>& weakObject, Handler handler) noexcept {
  using PostWhileAliveDetail::LogLost;
  if (!ioContext) {
    return;
  }
  try {
    asio::post(*ioContext, [weakObject, handler = std::move(handler)]() {
      if (const auto object = weakObject.lock()) {
        try {
          handler(*object);
        } catch (const std::exception& error) {
          LogLost("An audio notification's handling stopped", &error);
        } catch (...) {
          LogLost("An audio notification's handling stopped", nullptr);
        }
      }
    });
  } catch (const std::exception& error) {
    // Out of memory while posting: the notification is lost, the thread goes on.
    LogLost("An audio notification was lost", &error);
  } catch (...) {
    LogLost("An audio notification was lost", nullptr);
  }
}
