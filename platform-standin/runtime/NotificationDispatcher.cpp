#include "runtime/NotificationDispatcher.h"

#include <algorithm>
#include <utility>

#include "runtime/Utf16.h"

namespace standin {

NotificationDispatcher::NotificationDispatcher() : thread_([this] { Run(); }) {}

NotificationDispatcher::~NotificationDispatcher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  thread_.join();
  // Taken out first: a release may unregister something and so change them.
  auto volumeCallbacks = std::exchange(volumeCallbacks_, {});
  auto endpointClients = std::exchange(endpointClients_, {});
  for (auto& [id, callbacks] : volumeCallbacks) {
    for (auto* callback : callbacks) callback->Release();
  }
  for (auto* client : endpointClients) client->Release();
}

HRESULT NotificationDispatcher::AddVolumeCallback(const std::string& id,
                                                  IAudioEndpointVolumeCallback* callback) {
  if (callback == nullptr) return E_POINTER;
  callback->AddRef();
  std::lock_guard<std::mutex> lock(mutex_);
  volumeCallbacks_[id].push_back(callback);
  return S_OK;
}

HRESULT NotificationDispatcher::RemoveVolumeCallback(const std::string& id,
                                                     IAudioEndpointVolumeCallback* callback) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto entry = volumeCallbacks_.find(id);
    if (entry == volumeCallbacks_.end()) return E_NOTFOUND;
    auto& callbacks = entry->second;
    auto found = std::find(callbacks.begin(), callbacks.end(), callback);
    if (found == callbacks.end()) return E_NOTFOUND;
    callbacks.erase(found);
    if (callbacks.empty()) volumeCallbacks_.erase(entry);
  }
  // Outside the lock: the last release may run code that calls back into us.
  callback->Release();
  return S_OK;
}

std::vector<IAudioEndpointVolumeCallback*> NotificationDispatcher::TakeVolumeCallbacks(
    const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = volumeCallbacks_.find(id);
  if (entry == volumeCallbacks_.end()) return {};
  std::vector<IAudioEndpointVolumeCallback*> taken = std::move(entry->second);
  volumeCallbacks_.erase(entry);
  return taken;
}

std::vector<IAudioEndpointVolumeCallback*> NotificationDispatcher::TakeAllVolumeCallbacks() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<IAudioEndpointVolumeCallback*> taken;
  for (auto& [id, callbacks] : volumeCallbacks_)
    taken.insert(taken.end(), callbacks.begin(), callbacks.end());
  volumeCallbacks_.clear();
  return taken;
}

HRESULT NotificationDispatcher::AddEndpointClient(IMMNotificationClient* client) {
  if (client == nullptr) return E_POINTER;
  client->AddRef();
  std::lock_guard<std::mutex> lock(mutex_);
  endpointClients_.push_back(client);
  return S_OK;
}

HRESULT NotificationDispatcher::RemoveEndpointClient(IMMNotificationClient* client) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find(endpointClients_.begin(), endpointClients_.end(), client);
    if (found == endpointClients_.end()) return E_NOTFOUND;
    endpointClients_.erase(found);
  }
  client->Release();
  return S_OK;
}

std::size_t NotificationDispatcher::VolumeCallbackCount(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = volumeCallbacks_.find(id);
  return entry == volumeCallbacks_.end() ? 0 : entry->second.size();
}

std::size_t NotificationDispatcher::EndpointClientCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return endpointClients_.size();
}

void NotificationDispatcher::PostVolumeChange(const std::string& id, bool muted, float level,
                                              const GUID& eventContext) {
  Event event{Event::Kind::Volume, id};
  event.muted = muted;
  event.level = level;
  event.eventContext = eventContext;
  Post(std::move(event));
}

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

void NotificationDispatcher::Post(Event event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(event));
    ++postedCount_;
  }
  queued_.notify_one();
}

void NotificationDispatcher::Flush() {
  if (std::this_thread::get_id() == thread_.get_id()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t target = postedCount_;
  delivered_.wait(lock, [&] { return deliveredCount_ >= target; });
}

void NotificationDispatcher::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything delivered
    Event event = std::move(queue_.front());
    queue_.pop_front();

    // The references taken here keep each target alive through its call even
    // if it is unregistered meanwhile.
    std::vector<IUnknown*> targets;
    if (event.kind == Event::Kind::Volume) {
      auto entry = volumeCallbacks_.find(*event.id);
      if (entry != volumeCallbacks_.end())
        targets.assign(entry->second.begin(), entry->second.end());
    } else {
      targets.assign(endpointClients_.begin(), endpointClients_.end());
    }
    for (auto* target : targets) target->AddRef();

    lock.unlock();
    Deliver(event, targets);
    for (auto* target : targets) target->Release();
    lock.lock();

    ++deliveredCount_;
    delivered_.notify_all();
  }
}

void NotificationDispatcher::Deliver(const Event& event,
                                     const std::vector<IUnknown*>& targets) noexcept {
  if (targets.empty()) return;
  const std::wstring wideId = event.id ? ToUtf16(*event.id) : std::wstring();
  const LPCWSTR id = event.id ? wideId.c_str() : nullptr;

  if (event.kind == Event::Kind::Volume) {
    AUDIO_VOLUME_NOTIFICATION_DATA data{};
    data.guidEventContext = event.eventContext;
    data.bMuted = event.muted ? TRUE : FALSE;
    data.fMasterVolume = event.level;
    data.nChannels = 1;
    data.afChannelVolumes[0] = event.level;
    for (auto* target : targets)
      static_cast<IAudioEndpointVolumeCallback*>(target)->OnNotify(&data);
    return;
  }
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
      case Event::Kind::Volume:
        break;
    }
  }
}

}  // namespace standin
