// Hands an audio notification to the I/O thread for an object that may be
// gone by then (an action, a group).
#pragma once

#include <memory>
#include <utility>

#include "sdk/ESDWebSocket.h"

// Runs `handler(object)` on the I/O thread if the object still exists there.
// Called on an audio notification thread: it only posts, and the weak
// reference is locked on the I/O thread alone, so the object is never
// touched, or destroyed, on the notification thread.
template <typename Object, typename Handler>
void PostWhileAlive(const std::shared_ptr<asio::io_context>& ioContext,
                    const std::weak_ptr<Object>& weakObject, Handler handler) noexcept {
  if (!ioContext) {
    return;
  }
  try {
    asio::post(*ioContext, [weakObject, handler = std::move(handler)]() {
      if (const auto object = weakObject.lock()) {
        try {
          handler(*object);
        } catch (...) {
          // Nothing may escape into the I/O loop; the key keeps what it shows.
        }
      }
    });
  } catch (...) {
    // Out of memory while posting: the notification is lost, the thread goes on.
  }
}
