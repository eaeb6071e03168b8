// Registrations of notification objects and their delivery, as Windows does
// it: changes are queued in order and delivered on the dispatcher's own
// thread, never on the caller's and never while our lock is held, so a
// callback may register, unregister or call back into the audio system.
//
// A registered object keeps one reference, taken at registration and given
// back at unregistration; each delivery holds one more for its duration, so
// unregistering never waits for a callback that is running.
#pragma once

#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace standin {

class NotificationDispatcher {
 public:
  NotificationDispatcher();
  // Delivers what is queued, stops the thread and gives back every reference.
  ~NotificationDispatcher();
  NotificationDispatcher(const NotificationDispatcher&) = delete;
  NotificationDispatcher& operator=(const NotificationDispatcher&) = delete;

  HRESULT AddVolumeCallback(const std::string& id, IAudioEndpointVolumeCallback* callback);
  // E_NOTFOUND when the object is not registered on that id.
  HRESULT RemoveVolumeCallback(const std::string& id, IAudioEndpointVolumeCallback* callback);
  // Ends the registrations on `id` (on every id: TakeAllVolumeCallbacks) and
  // hands their references to the caller, who releases them with no lock of
  // its own held.
  std::vector<IAudioEndpointVolumeCallback*> TakeVolumeCallbacks(const std::string& id);
  std::vector<IAudioEndpointVolumeCallback*> TakeAllVolumeCallbacks();
  HRESULT AddEndpointClient(IMMNotificationClient* client);
  HRESULT RemoveEndpointClient(IMMNotificationClient* client);
  std::size_t VolumeCallbackCount(const std::string& id) const;
  std::size_t EndpointClientCount() const;

  // Queue one notification for the registrations present when it is delivered.
  void PostVolumeChange(const std::string& id, bool muted, float level, const GUID& eventContext);
  void PostDefaultChange(EDataFlow flow, ERole role, const std::optional<std::string>& id);
  void PostDeviceAdded(const std::string& id);
  void PostDeviceRemoved(const std::string& id);
  void PostStateChange(const std::string& id, DWORD state);
  void PostPropertyChange(const std::string& id, const PROPERTYKEY& key);

  // Returns once everything queued before the call has been delivered; at once
  // when called from a callback (the dispatcher's own thread).
  void Flush();

 private:
  struct Event {
    enum class Kind { Volume, Default, Added, Removed, State, Property } kind;
    std::optional<std::string> id;
    bool muted = false;
    float level = 0.0f;
    GUID eventContext{};
    EDataFlow flow = eRender;
    ERole role = eConsole;
    DWORD state = 0;
    PROPERTYKEY key{};
  };

  void Post(Event event);
  void Run();
  // Called without mutex_, on the dispatcher's thread.
  static void Deliver(const Event& event, const std::vector<IUnknown*>& targets) noexcept;

  // Guards the registrations, the queue and the counters.
  mutable std::mutex mutex_;
  std::condition_variable queued_;     // the queue grew, or stopping_ was set
  std::condition_variable delivered_;  // deliveredCount_ grew
  std::map<std::string, std::vector<IAudioEndpointVolumeCallback*>> volumeCallbacks_;
  std::vector<IMMNotificationClient*> endpointClients_;
  std::deque<Event> queue_;
  std::uint64_t postedCount_ = 0;
  std::uint64_t deliveredCount_ = 0;
  bool stopping_ = false;

  std::thread thread_;  // last: starts after everything above exists
};

}  // namespace standin
