/*
 * Queues audio notifications and hands them to registered COM objects one event at a time. The
 * Post methods append an Event under the mutex; Run or DeliverQueued then goes through
 * DeliverNextUnlocked, which takes the event and references to its targets under the lock and
 * calls them with the lock released. Two counters, events posted and events finished, let Flush
 * wait for a point in the queue. Registrations, queue and counters share the one mutex.
 */
#include "runtime/NotificationDispatcher.h"

#include <algorithm>
#include <utility>

#include "runtime/Utf16.h"

namespace Standin {

NotificationDispatcher::NotificationDispatcher(Delivery delivery) : delivery(delivery) {}

NotificationDispatcher::~NotificationDispatcher() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set under the mutex so that Run cannot test its condition and fall asleep between this
    // change and the wake-up. From here on StartLocked starts no thread, so the joinable() test
    // below stays true to the end.
    stopping = true;
  }
  queued.notify_all();
  if (thread.joinable()) {
    thread.join();
  } else {
    DeliverQueued();  // ByPoster, or an own thread never needed: nothing queued
  }
  // Taken out first: a release may unregister something and so change them.
  auto releasedVolumeCallbacks = std::exchange(volumeCallbacks, {});
  auto releasedEndpointClients = std::exchange(endpointClients, {});
  auto releasedSessionListeners = std::exchange(sessionListeners, {});
  for (auto& [key, listeners] : releasedSessionListeners) {
    for (auto* listener : listeners) {
      listener->Release();
    }
  }
  for (auto& [id, callbacks] : releasedVolumeCallbacks) {
    for (auto* callback : callbacks) {
      callback->Release();
    }
  }
  for (auto* client : releasedEndpointClients) {
    client->Release();
  }
}

HRESULT NotificationDispatcher::AddVolumeCallback(const std::string& id,
                                                  IAudioEndpointVolumeCallback* callback) {
  if (callback == nullptr) {
    return E_POINTER;
  }
  // The reference is taken before the entry can be seen, so a removal on another thread cannot
  // give back one that was not yet taken.
  callback->AddRef();
  std::lock_guard<std::mutex> lock(mutex);
  // Duplicates are kept: an object added twice on one id holds two references, is called twice per
  // change and needs two removals.
  volumeCallbacks[id].push_back(callback);
  StartLocked();
  return S_OK;
}

HRESULT NotificationDispatcher::RemoveVolumeCallback(const std::string& id,
                                                     IAudioEndpointVolumeCallback* callback) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto entry = volumeCallbacks.find(id);
    if (entry == volumeCallbacks.end()) {
      return E_NOTFOUND;
    }
    auto& callbacks = entry->second;
    auto found = std::find(callbacks.begin(), callbacks.end(), callback);
    if (found == callbacks.end()) {
      return E_NOTFOUND;
    }
    callbacks.erase(found);
    // An id without callbacks keeps no entry, so ids that have gone do not pile up in the map.
    if (callbacks.empty()) {
      volumeCallbacks.erase(entry);
    }
  }
  // Outside the lock: the last release may run code that calls back into us.
  callback->Release();
  return S_OK;
}

std::vector<IAudioEndpointVolumeCallback*> NotificationDispatcher::TakeVolumeCallbacks(
    const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex);
  auto entry = volumeCallbacks.find(id);
  if (entry == volumeCallbacks.end()) {
    return {};
  }
  // The references travel with the raw pointers, so erasing the entry below changes no reference
  // count.
  std::vector<IAudioEndpointVolumeCallback*> taken = std::move(entry->second);
  volumeCallbacks.erase(entry);
  return taken;
}

std::vector<IAudioEndpointVolumeCallback*> NotificationDispatcher::TakeAllVolumeCallbacks() {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<IAudioEndpointVolumeCallback*> taken;
  for (auto& [id, callbacks] : volumeCallbacks) {
    // An object registered on two ids appears twice here, once for each reference the caller must
    // release.
    taken.insert(taken.end(), callbacks.begin(), callbacks.end());
  }
  volumeCallbacks.clear();
  return taken;
}

HRESULT NotificationDispatcher::AddEndpointClient(IMMNotificationClient* client) {
  if (client == nullptr) {
    return E_POINTER;
  }
  client->AddRef();
  std::lock_guard<std::mutex> lock(mutex);
  endpointClients.push_back(client);
  StartLocked();
  return S_OK;
}

HRESULT NotificationDispatcher::RemoveEndpointClient(IMMNotificationClient* client) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = std::find(endpointClients.begin(), endpointClients.end(), client);
    if (found == endpointClients.end()) {
      return E_NOTFOUND;
    }
    endpointClients.erase(found);
  }
  client->Release();
  return S_OK;
}

// Only IUnknown is kept, so the function posted for a key must itself know which interface the
// listeners under that key implement.
HRESULT NotificationDispatcher::AddSessionListener(const std::string& key, IUnknown* listener) {
  if (listener == nullptr) {
    return E_POINTER;
  }
  listener->AddRef();
  std::lock_guard<std::mutex> lock(mutex);
  sessionListeners[key].push_back(listener);
  StartLocked();
  return S_OK;
}

HRESULT NotificationDispatcher::RemoveSessionListener(const std::string& key, IUnknown* listener) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto entry = sessionListeners.find(key);
    if (entry == sessionListeners.end()) {
      return E_NOTFOUND;
    }
    auto& listeners = entry->second;
    auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found == listeners.end()) {
      return E_NOTFOUND;
    }
    listeners.erase(found);
    if (listeners.empty()) {
      sessionListeners.erase(entry);
    }
  }
  listener->Release();
  return S_OK;
}

std::vector<IUnknown*> NotificationDispatcher::TakeSessionListeners(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex);
  auto entry = sessionListeners.find(key);
  if (entry == sessionListeners.end()) {
    return {};
  }
  std::vector<IUnknown*> taken = std::move(entry->second);
  sessionListeners.erase(entry);
  return taken;
}

std::size_t NotificationDispatcher::SessionListenerCount(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto entry = sessionListeners.find(key);
  return entry == sessionListeners.end() ? 0 : entry->second.size();
}

std::size_t NotificationDispatcher::VolumeCallbackCount(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto entry = volumeCallbacks.find(id);
  return entry == volumeCallbacks.end() ? 0 : entry->second.size();
}

std::size_t NotificationDispatcher::EndpointClientCount() const {
  std::lock_guard<std::mutex> lock(mutex);
  return endpointClients.size();
}

void NotificationDispatcher::PostVolumeChange(const std::string& id, bool muted, float level,
                                              const GUID& eventContext) {
  Event event{Event::Kind::Volume, id};
  event.muted = muted;
  event.level = level;
  event.eventContext = eventContext;
  Post(std::move(event));
}

// An empty id stands for no default endpoint and reaches the clients as a null pointer.
void NotificationDispatcher::PostDefaultChange(EDataFlow flow, ERole role,
                                               const std::optional<std::string>& id) {
  Event event{Event::Kind::Default, id};
  event.flow = flow;
  event.role = role;
  Post(std::move(event));
}

void NotificationDispatcher::PostDeviceAdded(const std::string& id) {
  Post(Event{Event::Kind::Added, id});
}

void NotificationDispatcher::PostDeviceRemoved(const std::string& id) {
  Post(Event{Event::Kind::Removed, id});
}

void NotificationDispatcher::PostStateChange(const std::string& id, DWORD state) {
  Event event{Event::Kind::State, id};
  event.state = state;
  Post(std::move(event));
}

void NotificationDispatcher::PostPropertyChange(const std::string& id, const PROPERTYKEY& key) {
  Event event{Event::Kind::Property, id};
  event.key = key;
  Post(std::move(event));
}

void NotificationDispatcher::PostToSessionListeners(const std::string& key,
                                                    std::function<void(IUnknown*)> call) {
  Event event{Event::Kind::Session, key};
  event.call = std::move(call);
  Post(std::move(event));
}

void NotificationDispatcher::Post(Event event) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(event));
    // Counted under the same lock as the push, so postedCount covers exactly the events that
    // entered the queue.
    ++postedCount;
    StartLocked();
  }
  // With ByPoster nobody waits on this condition; the event stays queued until a thread calls
  // DeliverQueued.
  if (delivery == Delivery::OwnThread) {
    queued.notify_one();
  }
}

void NotificationDispatcher::StartLocked() {
  // joinable() is true from the first start on, so one thread at most is started. Once stopping is
  // set, a new thread might find nobody left to join it.
  if (delivery != Delivery::OwnThread || thread.joinable() || stopping) {
    return;
  }
  // The new thread first blocks on the mutex that the caller holds, so deliveringThread is set
  // before it can run any callback.
  thread = std::thread([this] { Run(); });
  deliveringThread = thread.get_id();
}

void NotificationDispatcher::Flush() {
  std::unique_lock<std::mutex> lock(mutex);
  // The event being delivered counts as finished only after its callbacks return, so a callback
  // that waited here would wait for itself.
  if (deliveringThread == std::this_thread::get_id()) {
    return;
  }
  // Fixing the target keeps later posts from prolonging the wait: with 5 posted and 3 delivered it
  // returns at 5, even if a sixth has been queued meanwhile.
  const std::uint64_t target = postedCount;
  // Flush delivers nothing itself; with ByPoster another thread has to be running DeliverQueued
  // for the count to grow.
  delivered.wait(lock, [&] { return deliveredCount >= target; });
}

NotificationDispatcher::Event NotificationDispatcher::TakeNextLocked() {
  Event event = std::move(queue.front());
  queue.pop_front();
  // The references taken here keep each target alive through its call even
  // if it is unregistered meanwhile.
  targets.clear();
  // An id with no entry leaves targets empty; the event is still used up and counted.
  if (event.kind == Event::Kind::Volume) {
    auto entry = volumeCallbacks.find(*event.id);
    if (entry != volumeCallbacks.end()) {
      targets.assign(entry->second.begin(), entry->second.end());
    }
  } else if (event.kind == Event::Kind::Session) {
    auto entry = sessionListeners.find(*event.id);
    if (entry != sessionListeners.end()) {
      targets.assign(entry->second.begin(), entry->second.end());
    }
  } else {
    // Every other kind goes to all endpoint clients, whichever endpoint it concerns.
    targets.assign(endpointClients.begin(), endpointClients.end());
  }
  for (auto* target : targets) {
    target->AddRef();
  }
  return event;
}

// The lock is held on entry and again on return, whichever path is taken, because both callers
// test the queue right afterwards.
void NotificationDispatcher::DeliverNextUnlocked(std::unique_lock<std::mutex>& lock) noexcept {
  try {
    const Event event = TakeNextLocked();
    lock.unlock();
    Deliver(event, targets);
    for (auto* target : targets) {
      target->Release();
    }
    lock.lock();
  } catch (...) {
    // Out of memory taking the targets: this notification is lost.
    if (!lock.owns_lock()) {
      lock.lock();
    }
  }
  // A lost event counts too, since otherwise a Flush waiting for it would never return. It has
  // already left the queue, so it is not tried again.
  ++deliveredCount;
  delivered.notify_all();
}

void NotificationDispatcher::Run() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    // Stopping does not cut the queue short: with two events left the loop delivers both, and the
    // third wait passes at once with an empty queue and ends the thread.
    queued.wait(lock, [&] { return stopping || !queue.empty(); });
    if (queue.empty()) {
      return;  // stopping, and everything delivered
    }
    DeliverNextUnlocked(lock);
  }
}

void NotificationDispatcher::DeliverQueued() noexcept {
  if (delivery == Delivery::OwnThread && thread.joinable()) {
    return;
  }
  std::unique_lock<std::mutex> lock(mutex);
  // A callback that posts and calls this again ends up here, which keeps events in order and
  // targets in the hands of one thread.
  if (delivering) {
    return;  // the thread delivering goes on until the queue is empty
  }
  delivering = true;
  deliveringThread = std::this_thread::get_id();
  while (!queue.empty()) {
    DeliverNextUnlocked(lock);
  }
  // The mutex is not released between finding the queue empty and clearing the flag. An event
  // posted earlier is therefore seen by the loop, and one posted later finds the flag clear, so
  // its poster delivers it.
  delivering = false;
  // Left set, it would make a later Flush on this thread return at once as if called from a
  // callback.
  deliveringThread = std::thread::id();
}

void NotificationDispatcher::Deliver(const Event& event,
                                     const std::vector<IUnknown*>& targets) noexcept {
  if (targets.empty()) {
    return;
  }
  if (event.kind == Event::Kind::Volume) {
    // The structure lives on the stack, so a callback must copy whatever it wants to keep. It has
    // room for one channel built in; a level of 0.5 is given both as master and as channel 0.
    AUDIO_VOLUME_NOTIFICATION_DATA data{};
    data.guidEventContext = event.eventContext;
    data.bMuted = event.muted ? TRUE : FALSE;
    data.fMasterVolume = event.level;
    data.nChannels = 1;
    data.afChannelVolumes[0] = event.level;
    for (auto* target : targets) {
      // The cast relies on TakeNextLocked having filled targets from the map that belongs to the
      // event's kind.
      static_cast<IAudioEndpointVolumeCallback*>(target)->OnNotify(&data);
    }
    return;
  }
  if (event.kind == Event::Kind::Session) {
    for (auto* target : targets) {
      // The same function object runs once per listener and must not throw, as Deliver is
      // noexcept.
      event.call(target);
    }
    return;
  }
  std::wstring wideId;
  try {
    if (event.id) {
      wideId = ToUtf16(*event.id);
    }
  } catch (...) {
    return;  // out of memory: this notification is lost
  }
  // Points into wideId, which therefore has to live until the last client has been called.
  const LPCWSTR id = event.id ? wideId.c_str() : nullptr;
  for (auto* target : targets) {
    auto* client = static_cast<IMMNotificationClient*>(target);
    switch (event.kind) {
      case Event::Kind::Default:
        client->OnDefaultDeviceChanged(event.flow, event.role, id);
        break;
      case Event::Kind::Added:
        client->OnDeviceAdded(id);
        break;
      case Event::Kind::Removed:
        client->OnDeviceRemoved(id);
        break;
      case Event::Kind::State:
        client->OnDeviceStateChanged(id, event.state);
        break;
      case Event::Kind::Property:
        client->OnPropertyValueChanged(id, event.key);
        break;
      // Both kinds returned above and are listed only to make the switch complete.
      case Event::Kind::Volume:
      case Event::Kind::Session:
        break;
    }
  }
}

}  // namespace Standin
