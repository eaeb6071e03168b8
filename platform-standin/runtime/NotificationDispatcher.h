// Registrations of notification objects and their delivery, as Windows does
// it: changes are queued in order and delivered on a thread of the audio
// system's, never on the caller's and never while our lock is held, so a
// callback may register and unregister. Two ways of delivering:
//   - OwnThread: on the dispatcher's own thread, which starts with the first
//     registration or notification (a process that never subscribes has no
//     such thread); a callback may call back into the audio system;
//   - ByPoster: the thread that queues the changes (a backend's event
//     thread) delivers them itself with DeliverQueued() once it holds no lock
//     of its own, so a change reaches the callbacks with no second hand-off.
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
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Standin {

class NotificationDispatcher {
 public:
  enum class Delivery { OwnThread, ByPoster };

  explicit NotificationDispatcher(Delivery delivery = Delivery::OwnThread);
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
  // Session listeners (IAudioSessionNotification, IAudioSessionEvents) by a
  // key of the backend's choice, e.g. the endpoint's id for new sessions.
  // Registered like volume callbacks: one reference while registered.
  HRESULT AddSessionListener(const std::string& key, IUnknown* listener);
  // E_NOTFOUND when the object is not registered on that key.
  HRESULT RemoveSessionListener(const std::string& key, IUnknown* listener);
  // Ends the registrations on `key` and hands their references to the caller.
  std::vector<IUnknown*> TakeSessionListeners(const std::string& key);
  std::size_t SessionListenerCount(const std::string& key) const;
  std::size_t VolumeCallbackCount(const std::string& id) const;
  std::size_t EndpointClientCount() const;

  // Queue one notification for the registrations present when it is delivered.
  void PostVolumeChange(const std::string& id, bool muted, float level, const GUID& eventContext);
  void PostDefaultChange(EDataFlow flow, ERole role, const std::optional<std::string>& id);
  void PostDeviceAdded(const std::string& id);
  void PostDeviceRemoved(const std::string& id);
  void PostStateChange(const std::string& id, DWORD state);
  void PostPropertyChange(const std::string& id, const PROPERTYKEY& key);
  // Queues `call` for every listener on `key` present when it is delivered;
  // it runs on the delivering thread with no lock held.
  void PostToSessionListeners(const std::string& key, std::function<void(IUnknown*)> call);

  // ByPoster: delivers everything queued, in order, on the calling thread.
  // Calls made while it delivers (from a callback) return at once.
  void DeliverQueued() noexcept;

  // Returns once everything queued before the call has been delivered; at once
  // when called from a callback (on the delivering thread).
  void Flush();

 private:
  struct Event {
    enum class Kind { Volume, Default, Added, Removed, State, Property, Session } kind;
    std::optional<std::string> id;
    bool muted = false;
    float level = 0.0f;
    GUID eventContext{};
    EDataFlow flow = eRender;
    ERole role = eConsole;
    DWORD state = 0;
    PROPERTYKEY key{};
    std::function<void(IUnknown*)> call = {};  // Session
  };

  void Post(Event event);
  // Starts the own thread if it is not running yet; mutex held.
  void StartLocked();
  void Run();
  // Takes the next event out of the queue and references to its targets into
  // targets; mutex held.
  Event TakeNextLocked();
  // Delivers the next event with mutex released meanwhile; mutex held.
  void DeliverNextUnlocked(std::unique_lock<std::mutex>& lock) noexcept;
  // Called without mutex, on the delivering thread.
  static void Deliver(const Event& event, const std::vector<IUnknown*>& targets) noexcept;

  // Guards the registrations, the queue and the counters.
  mutable std::mutex mutex;
  std::condition_variable queued;     // the queue grew, or stopping was set
  std::condition_variable delivered;  // deliveredCount grew
  std::map<std::string, std::vector<IAudioEndpointVolumeCallback*>> volumeCallbacks;
  std::vector<IMMNotificationClient*> endpointClients;
  std::map<std::string, std::vector<IUnknown*>> sessionListeners;
  std::deque<Event> queue;
  std::uint64_t postedCount = 0;
  std::uint64_t deliveredCount = 0;
  bool stopping = false;
  bool delivering = false;  // ByPoster: a thread is in DeliverQueued
  // The thread that is delivering (or, OwnThread, the own thread once started).
  std::thread::id deliveringThread;

  const Delivery delivery;
  // The targets of the event being delivered; only the delivering thread
  // touches it, so its memory is reused from one event to the next.
  std::vector<IUnknown*> targets;
  std::thread thread;  // OwnThread: started by StartLocked
};

}  // namespace Standin
