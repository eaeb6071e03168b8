// InterfaceCache<T>: a map from endpoint id to one COM interface of that
// endpoint, filled on first use of an id and never emptied, replaced or
// refreshed. Safe for concurrent callers (the host-link thread and the
// platform's notification threads).
//
//   ComPtr<IMMDevice> device = DeviceCache::Instance().FindOrAdd(id, [&] {
//     return AskThePlatform(id);   // runs once per id; null caches nothing
//   });
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "audio/internal/ComPtr.h"

namespace Velquist::Audio::Internal {

template <typename Interface>
class InterfaceCache {
 public:
  // Returns the cached interface for `id` (one more reference), or calls
  // create() and caches what it returns unless that is null. Exceptions from
  // create() pass through and cache nothing.
  //
  // create() runs under the lock so that an id is asked of the platform only
  // once even when two threads look it up first at the same time. That is
  // safe because create() only asks for objects (GetDevice, Activate), calls
  // that never run our notification callbacks; the one nesting is the
  // volume cache's create() looking up the device cache, always in that order.
  template <typename Create>
  ComPtr<Interface> FindOrAdd(const std::string& id, Create&& create) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(id);
    if (found != entries_.end()) {
      return found->second;
    }
    ComPtr<Interface> created = std::forward<Create>(create)();
    if (created) {
      entries_.emplace(id, created);
    }
    return created;
  }

 private:
  std::mutex mutex_;  // guards entries_
  // std::string's ordering compares unsigned bytes, a prefix first.
  std::map<std::string, ComPtr<Interface>> entries_;
};

}  // namespace Velquist::Audio::Internal
