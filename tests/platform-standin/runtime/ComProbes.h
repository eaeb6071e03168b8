// Test doubles for the objects a client registers with the stand-in, and a
// small owner for COM references.
#pragma once

#include <windows.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/KnownGuids.h"
#include "runtime/Utf16.h"
#include "support/EventRecorder.h"

namespace Standin::Testing {

// Owns one reference; releases it when it goes.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over the caller's reference without an AddRef. A probe made with new starts at 1, so
  // this owner's single Release balances it.
  explicit ComRef(T* object) : object(object) {}
  ~ComRef() { Reset(); }
  // Nulls the source, so the moved reference is released once, by its new owner.
  ComRef(ComRef&& other) noexcept : object(other.object) { other.object = nullptr; }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  void Reset() {
    if (object != nullptr) {
      object->Release();
    }
    object = nullptr;
  }
  // Drops the held reference first, because the callee writes a new pointer over the member and
  // the old reference would leak.
  T** Receive() {
    Reset();
    return &object;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  T* operator->() const { return object; }
  T* Get() const { return object; }
  explicit operator bool() const { return object != nullptr; }

 private:
  T* object = nullptr;
};

// What arrived, and on which threads.
template <class Event>
using Arrivals = TestSupport::EventRecorder<Event>;

// Counts its references and reports when it is freed.
template <class Interface>
class Probe : public Interface {
 public:
  explicit Probe(REFIID ownIid, std::atomic<bool>* freed) : ownIid(ownIid), freed(freed) {}
  // Reached through the delete in Release. Being virtual, it also destroys the recorder and hooks
  // of the derived probe.
  virtual ~Probe() {
    if (freed != nullptr) {
      *freed = true;
    }
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == kIidIUnknown || riid == ownIid) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because the members are gone after the delete. Using the result of the
    // atomic decrement means just one of several releasing threads sees 0.
    const ULONG left = --references;
    if (left == 0) {
      delete this;
    }
    return left;
  }
  ULONG References() const { return references; }

 private:
  const GUID ownIid;
  std::atomic<bool>* const freed;
  // The 1 is the creator's own reference, so a probe that nobody else holds reads 1, not 0.
  std::atomic<ULONG> references{1};
};

struct VolumeEvent {
  bool muted;
  float level;
  GUID context;
};

class VolumeProbe final : public Probe<IAudioEndpointVolumeCallback> {
 public:
  explicit VolumeProbe(std::atomic<bool>* freed = nullptr)
      : Probe(kIidIAudioEndpointVolumeCallback, freed) {}

  // The recorder is used after the hook, so the caller must hold a reference across the whole
  // call, even when the hook unregisters this probe. The fields are copied, so a test can read
  // them after the call has returned.
  HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override {
    if (onNotify) {
      onNotify(*data);
    }
    arrivals.Record({data->bMuted != FALSE, data->fMasterVolume, data->guidEventContext});
    return S_OK;
  }

  // Set it before registering: notifications come on another thread and nothing guards this
  // member.
  std::function<void(const AUDIO_VOLUME_NOTIFICATION_DATA&)> onNotify;  // runs before recording
  Arrivals<VolumeEvent> arrivals;
};

// One endpoint notification, written as text, e.g. "default 1 2 {id}",
// "default 1 0 null", "added {id}", "removed {id}", "state {id} 2".
class ClientProbe final : public Probe<IMMNotificationClient> {
 public:
  explicit ClientProbe(std::atomic<bool>* freed = nullptr)
      : Probe(kIidIMMNotificationClient, freed) {}

  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) override {
    if (onState) {
      onState(Text(id), state);
    }
    return Note("state " + Text(id) + " " + std::to_string(state));
  }
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR id) override { return Note("added " + Text(id)); }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR id) override {
    return Note("removed " + Text(id));
  }
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role,
                                                   LPCWSTR id) override {
    // Because the hook comes before the recording, a test that has seen the event knows the hook
    // has finished.
    if (onDefault) {
      onDefault();
    }
    return Note("default " + std::to_string(flow) + " " + std::to_string(role) + " " + Text(id));
  }
  // Just the pid is written, so keys with the same pid but different fmtid values read alike.
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) override {
    return Note("property " + Text(id) + " " + std::to_string(key.pid));
  }

  std::function<void()> onDefault;                                  // runs before recording
  std::function<void(const std::string& id, DWORD state)> onState;  // likewise
  Arrivals<std::string> arrivals;

 private:
  // A null id is legitimate here: it means that no device holds the default role any more.
  static std::string Text(LPCWSTR id) { return id == nullptr ? "null" : ToUtf8(id); }
  HRESULT Note(std::string text) {
    arrivals.Record(std::move(text));
    return S_OK;
  }
};

}  // namespace Standin::Testing
