#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "runtime/ComObject.h"
#include "runtime/ComObjects.h"
#include "runtime/InjectedFailures.h"

namespace Standin {
namespace {

// A software volume control of one channel: 101 steps, levels in dB from
// kMinimumDb to 0, the scalar being the amplitude ratio.
constexpr float kMinimumDb = -65.25f;
constexpr float kMaximumDb = 0.0f;
constexpr float kIncrementDb = 0.03125f;
constexpr UINT kStepCount = 101;

float ScalarToDb(float level) {
  return level <= 0.0f ? kMinimumDb : std::fmax(kMinimumDb, 20.0f * std::log10(level));
}
float DbToScalar(float db) {
  return db <= kMinimumDb ? 0.0f : std::fmin(1.0f, std::pow(10.0f, db / 20.0f));
}
UINT ScalarToStep(float level) { return static_cast<UINT>(std::lround(level * (kStepCount - 1))); }

// Every method but IUnknown's first asks whether its activation is still
// alive: on Windows an interface whose endpoint has left the active state
// answers AUDCLNT_E_DEVICE_INVALIDATED from then on, even after the endpoint
// is back.
class EndpointVolume final : public ComObject<IAudioEndpointVolume> {
 public:
  EndpointVolume(AudioBackend& backend, std::string id, std::uint64_t activation)
      : backend(backend), id(std::move(id)), activation(activation) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    return AnswerQueryInterface(riid, ppvObject, kIidIAudioEndpointVolume);
  }

  HRESULT STDMETHODCALLTYPE
  RegisterControlChangeNotify(IAudioEndpointVolumeCallback* pNotify) override {
    if (const HRESULT checked =
            CheckArgument(pNotify, PlatformOperation::RegisterControlChangeNotify);
        FAILED(checked)) {
      return checked;
    }
    if (!Alive()) {
      return kDeviceInvalidated;
    }
    const HRESULT result = backend.RegisterVolumeCallback(id, pNotify);
    // The endpoint may have left the active state during the call, after the
    // backend had dropped the registrations of its dead interfaces.
    if (SUCCEEDED(result) && !Alive()) {
      backend.UnregisterVolumeCallback(id, pNotify);
      return kDeviceInvalidated;
    }
    return result;
  }

  HRESULT STDMETHODCALLTYPE
  UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* pNotify) override {
    if (pNotify == nullptr) {
      return E_POINTER;
    }
    // A dead interface's registrations are already gone, unless one was made
    // in the instant of its death; this call drops that one too.
    const HRESULT result = backend.UnregisterVolumeCallback(id, pNotify);
    return Alive() ? result : kDeviceInvalidated;
  }

  HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* pnChannelCount) override {
    return AnswerFromVolume(
        pnChannelCount, PlatformOperation::GetChannelCount, [](const VolumeState& volume) {
          return static_cast<UINT>(std::max<std::size_t>(1, volume.channels.size()));
        });
  }

  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float fLevelDB,
                                                 LPCGUID pguidEventContext) override {
    if (!(fLevelDB >= kMinimumDb && fLevelDB <= kMaximumDb)) {
      return E_INVALIDARG;
    }
    return SetScalar(DbToScalar(fLevelDB), pguidEventContext);
  }

  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float fLevel,
                                                       LPCGUID pguidEventContext) override {
    if (const HRESULT injected = InjectedFailure(PlatformOperation::SetMasterVolumeLevelScalar);
        FAILED(injected)) {
      return injected;
    }
    return SetScalar(fLevel, pguidEventContext);
  }

  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float* pfLevelDB) override {
    if (pfLevelDB == nullptr) {
      return E_POINTER;
    }
    float level = 0.0f;
    const HRESULT result = GetMasterVolumeLevelScalar(&level);
    if (SUCCEEDED(result)) {
      *pfLevelDB = ScalarToDb(level);
    }
    return result;
  }

  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float* pfLevel) override {
    return AnswerFromVolume(pfLevel, PlatformOperation::GetMasterVolumeLevelScalar,
                            [](const VolumeState& volume) { return volume.level; });
  }

  // The channel calls reach each channel of the endpoint. Their scalars go
  // past 1 where the audio system amplifies; their dB stay within the range.
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT nChannel, float fLevelDB,
                                                  LPCGUID pguidEventContext) override {
    if (!(fLevelDB >= kMinimumDb && fLevelDB <= kMaximumDb)) {
      return E_INVALIDARG;
    }
    return SetChannelScalar(nChannel, DbToScalar(fLevelDB), pguidEventContext);
  }

  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT nChannel, float fLevel,
                                                        LPCGUID pguidEventContext) override {
    if (const HRESULT injected = InjectedFailure(PlatformOperation::SetChannelVolumeLevelScalar);
        FAILED(injected)) {
      return injected;
    }
    return SetChannelScalar(nChannel, fLevel, pguidEventContext);
  }

  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT nChannel, float* pfLevelDB) override {
    if (pfLevelDB == nullptr) {
      return E_POINTER;
    }
    float level = 0.0f;
    const HRESULT result = GetChannelVolumeLevelScalar(nChannel, &level);
    if (SUCCEEDED(result)) {
      *pfLevelDB = ScalarToDb(std::fmin(level, 1.0f));
    }
    return result;
  }

  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT nChannel, float* pfLevel) override {
    if (pfLevel == nullptr) {
      return E_POINTER;
    }
    VolumeState volume;
    if (const HRESULT read = ReadVolume(volume); FAILED(read)) {
      return read;
    }
    if (volume.channels.empty() ? nChannel != 0 : nChannel >= volume.channels.size()) {
      return E_INVALIDARG;
    }
    *pfLevel = volume.channels.empty() ? volume.level : volume.channels[nChannel];
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetMute(BOOL bMute, LPCGUID pguidEventContext) override {
    if (const HRESULT injected = InjectedFailure(PlatformOperation::SetMute); FAILED(injected)) {
      return injected;
    }
    if (!Alive()) {
      return kDeviceInvalidated;
    }
    return backend.SetMute(id, bMute != FALSE, Context(pguidEventContext));
  }

  HRESULT STDMETHODCALLTYPE GetMute(BOOL* pbMute) override {
    return AnswerFromVolume(pbMute, PlatformOperation::GetMute,
                            [](const VolumeState& volume) { return volume.muted ? TRUE : FALSE; });
  }

  HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT* pnStep, UINT* pnStepCount) override {
    if (pnStep == nullptr || pnStepCount == nullptr) {
      return E_POINTER;
    }
    VolumeState volume;
    if (const HRESULT read = ReadVolume(volume); FAILED(read)) {
      return read;
    }
    *pnStep = ScalarToStep(volume.level);
    *pnStepCount = kStepCount;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID pguidEventContext) override {
    return Step(+1, pguidEventContext);
  }
  HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID pguidEventContext) override {
    return Step(-1, pguidEventContext);
  }

  HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* pdwHardwareSupportMask) override {
    return AnswerWhileAlive(pdwHardwareSupportMask, DWORD{0});  // all in software
  }

  HRESULT STDMETHODCALLTYPE GetVolumeRange(float* pflVolumeMindB, float* pflVolumeMaxdB,
                                           float* pflVolumeIncrementdB) override {
    if (pflVolumeMindB == nullptr || pflVolumeMaxdB == nullptr || pflVolumeIncrementdB == nullptr) {
      return E_POINTER;
    }
    if (!Alive()) {
      return kDeviceInvalidated;
    }
    *pflVolumeMindB = kMinimumDb;
    *pflVolumeMaxdB = kMaximumDb;
    *pflVolumeIncrementdB = kIncrementDb;
    return S_OK;
  }

 private:
  bool Alive() const { return backend.ActivationAlive(id, activation); }

  // Gives `out` what `read` takes from the endpoint's volume state: E_POINTER
  // for a null `out`, then the failure injected for `operation`, then what
  // ReadVolume answers.
  template <class Value, class Read>
  HRESULT AnswerFromVolume(Value* out, PlatformOperation operation, Read read) const {
    if (const HRESULT checked = CheckArgument(out, operation); FAILED(checked)) {
      return checked;
    }
    VolumeState volume;
    if (const HRESULT readVolume = ReadVolume(volume); FAILED(readVolume)) {
      return readVolume;
    }
    *out = read(volume);
    return S_OK;
  }

  // Gives `out` a fixed property of the control while the activation is
  // alive: E_POINTER for a null `out`, AUDCLNT_E_DEVICE_INVALIDATED after.
  template <class Value>
  HRESULT AnswerWhileAlive(Value* out, Value value) const {
    if (out == nullptr) {
      return E_POINTER;
    }
    if (!Alive()) {
      return kDeviceInvalidated;
    }
    *out = value;
    return S_OK;
  }

  // The endpoint's mute flag and level. A dead activation, and an endpoint
  // that the backend no longer knows, answer AUDCLNT_E_DEVICE_INVALIDATED.
  HRESULT ReadVolume(VolumeState& volume) const {
    if (!Alive()) {
      return kDeviceInvalidated;
    }
    const std::optional<VolumeState> current = backend.Volume(id);
    if (!current) {
      return kDeviceInvalidated;
    }
    volume = *current;
    return S_OK;
  }

  static const GUID& Context(LPCGUID context) { return context != nullptr ? *context : kGuidNull; }

  HRESULT SetScalar(float level, LPCGUID context) {
    if (!(level >= 0.0f && level <= 1.0f)) {
      return E_INVALIDARG;
    }
    if (!Alive()) {
      return kDeviceInvalidated;
    }
    const HRESULT result = backend.SetLevel(id, level, Context(context));
    return FAILED(result) ? result : S_OK;
  }

  HRESULT SetChannelScalar(UINT channel, float level, LPCGUID context) {
    if (!(level >= 0.0f) || std::isinf(level)) {
      return E_INVALIDARG;
    }
    if (!Alive()) {
      return kDeviceInvalidated;
    }
    const HRESULT result = backend.SetChannelLevel(id, channel, level, Context(context));
    return FAILED(result) ? result : S_OK;
  }

  HRESULT Step(int direction, LPCGUID context) {
    VolumeState volume;
    if (const HRESULT read = ReadVolume(volume); FAILED(read)) {
      return read;
    }
    const int step = static_cast<int>(ScalarToStep(volume.level)) + direction;
    if (step < 0 || step >= static_cast<int>(kStepCount)) {
      return S_OK;
    }
    return SetScalar(static_cast<float>(step) / (kStepCount - 1), context);
  }

  AudioBackend& backend;
  const std::string id;
  const std::uint64_t activation;
};

}  // namespace

IAudioEndpointVolume* NewEndpointVolume(AudioBackend& backend, std::string id,
                                        std::uint64_t activation) {
  return new EndpointVolume(backend, std::move(id), activation);
}

}  // namespace Standin
