// InterfaceCache<T>: a map from endpoint id to one COM interface of that
// endpoint, filled on first use of an id and emptied for an id when that
// endpoint changes (Forget), so that the next use asks the platform afresh.
// Safe for concurrent callers (the host-link thread and the platform's
// notification threads).
//
//   ComPtr<IMMDevice> device = DeviceCache::Instance().FindOrAdd(id, [&] {
//     return AskThePlatform(id);   // runs once per id; null caches nothing
//   });
#pragma once

#include <condition_variable>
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
  // create() runs without the lock: a platform call may wait for the thread
  // that delivers notifications (the PulseAudio main loop holds its own lock
  // while it delivers), and a delivery empties the cache under this lock. An
  // id is still asked of the platform once when several threads look it up
  // first at the same time: the later ones wait, without the lock, for the
  // first one's answer. An answer from before a Forget() is returned but not
  // cached.
  template <typename Create>
  ComPtr<Interface> FindOrAdd(const std::string& id, Create&& create) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      auto found = entries.find(id);
      if (found != entries.end()) {
        return found->second;
      }
      if (asking.count(id) == 0) {
        break;
      }
      answered.wait(lock);
    }
    asking[id] = false;
    lock.unlock();
    ComPtr<Interface> created;
    try {
      created = std::forward<Create>(create)();
    } catch (...) {
      lock.lock();
      asking.erase(id);
      answered.notify_all();
      throw;
    }
    lock.lock();
    const bool forgotten = asking[id];
    asking.erase(id);
    answered.notify_all();
    if (created && !forgotten) {
      entries.emplace(id, created);
    }
    return created;
  }

  // Drops the entry of `id`, if any; callers holding it keep their reference.
  void Forget(const std::string& id) {
    ComPtr<Interface> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex);
      const auto asked = asking.find(id);
      if (asked != asking.end()) {
        asked->second = true;  // the answer being asked for is stale already
      }
      auto found = entries.find(id);
      if (found == entries.end()) {
        return;
      }
      dropped = std::move(found->second);
      entries.erase(found);
    }
    // Released here, outside the lock: a release never runs under it.
  }

  // Drops `id`'s entry only while it is still `stale`, so that a fresh entry
  // another thread has put there meanwhile stays.
  void ForgetIfSame(const std::string& id, const Interface* stale) {
    ComPtr<Interface> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto found = entries.find(id);
      if (found == entries.end() || found->second.Get() != stale) {
        return;
      }
      dropped = std::move(found->second);
      entries.erase(found);
    }
  }

 private:
  std::mutex mutex;                  // guards entries and asking
  std::condition_variable answered;  // an id left asking
  // Ids being asked of the platform now, each with whether it was forgotten
  // meanwhile.
  std::map<std::string, bool> asking;
  // std::string's ordering compares unsigned bytes, a prefix first.
  std::map<std::string, ComPtr<Interface>> entries;
};

}  // namespace Velquist::Audio::Internal
