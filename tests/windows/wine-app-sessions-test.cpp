// The audio layer's application sessions against Wine's own audio system, in
// the Windows build run under Wine: a capture stream that the test opens
// itself is a session of the test's own executable, and its mute can be set
// and read back, through the layer's listing and, since a session manager may
// refuse to enumerate, through the session that the stream's own client
// hands out (IAudioClient::GetService), read by the layer. What Wine's driver
// does not give (no capture endpoint, a session call it has not implemented)
// skips the case with the call and its HRESULT, so that a refusal is never a
// silent pass.
#include <windows.h>
#include <audioclient.h>
#include <audiopolicy.h>
#include <gtest/gtest.h>
#include <mmdeviceapi.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "audio/AppSessions.h"
#include "audio/AudioDeviceTypes.h"
#include "audio/AudioDevices.h"
#include "audio/internal/AppSessionReading.h"

namespace {

using Velquist::Audio::AppSession;
using Velquist::Audio::device_error;
using Velquist::Audio::ListAppSessions;
using Velquist::Audio::SameExecutable;
using Velquist::Audio::SetAppSessionMuted;

std::string Hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// Releases a COM interface at the end of its scope.
template <typename Interface>
class Held {
 public:
  Held() = default;
  ~Held() {
    if (pointer != nullptr) {
      pointer->Release();
    }
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  Interface** Receive() { return &pointer; }
  void** ReceiveVoid() { return reinterpret_cast<void**>(&pointer); }
  Interface* operator->() const { return pointer; }
  Interface* Get() const { return pointer; }

 private:
  Interface* pointer = nullptr;
};

class WineAppSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    HRESULT result = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                      __uuidof(IMMDeviceEnumerator), enumerator.ReceiveVoid());
    ASSERT_EQ(result, S_OK) << "CoCreateInstance(MMDeviceEnumerator) returned " << Hex(result);
    result = enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, device.Receive());
    if (result != S_OK) {
      GTEST_SKIP() << "Wine's audio driver gives no default capture endpoint: "
                      "IMMDeviceEnumerator::GetDefaultAudioEndpoint(eCapture) returned "
                   << Hex(result);
    }
    LPWSTR id = nullptr;
    ASSERT_EQ(device->GetId(&id), S_OK);
    endpointId = Velquist::Audio::WideToUtf8(id);
    CoTaskMemFree(id);
  }

  void TearDown() override {
    if (client != nullptr) {
      client->Stop();
      client->Release();
    }
    if (format != nullptr) {
      CoTaskMemFree(format);
    }
  }

  // Opens and starts a shared-mode capture stream of this process on the
  // endpoint; S_OK, or the HRESULT of the call that refused, in `call`.
  HRESULT StartCapture(std::string& call) {
    call = "IMMDevice::Activate(IAudioClient)";
    HRESULT result = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                      reinterpret_cast<void**>(&client));
    if (result != S_OK) {
      return result;
    }
    IAudioClient* const opened = client;
    call = "IAudioClient::GetMixFormat";
    if ((result = opened->GetMixFormat(&format)) != S_OK) {
      return result;
    }
    constexpr REFERENCE_TIME kOneSecond = 10'000'000;
    call = "IAudioClient::Initialize";
    if ((result = opened->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kOneSecond, 0, format,
                                     nullptr)) != S_OK) {
      return result;
    }
    call = "IAudioClient::Start";
    return opened->Start();
  }

  // This process's session on the endpoint, as the layer lists it.
  std::optional<AppSession> OwnSession() const {
    for (const auto& session : ListAppSessions(endpointId)) {
      if (session.processId == GetCurrentProcessId()) {
        return session;
      }
    }
    return std::nullopt;
  }

  Held<IMMDeviceEnumerator> enumerator;
  Held<IMMDevice> device;
  std::string endpointId;
  // Skips unless this process's capture stream has started.
  void RequireCapture() {
    std::string call;
    const HRESULT started = StartCapture(call);
    if (started != S_OK) {
      GTEST_SKIP() << "Wine opens no capture stream: " << call << " returned " << Hex(started);
    }
  }

  IAudioClient* client = nullptr;  // the stream, stopped and released by TearDown
  WAVEFORMATEX* format = nullptr;
};

// How a session call that Wine refuses shows: the layer's error names it.
#define HUSHKEY_SKIP_IF_WINE_REFUSES(statement)                                          \
  try {                                                                                  \
    statement;                                                                           \
  } catch (const device_error& error) {                                                  \
    GTEST_SKIP() << "Wine refuses an application-session call: " << error.Description(); \
  }

TEST_F(WineAppSessionsTest, OwnCaptureStreamIsASessionOfThisExecutableWhoseMuteCanBeSet) {
  RequireCapture();
  if (IsSkipped()) {
    return;
  }

  std::optional<AppSession> session;
  HUSHKEY_SKIP_IF_WINE_REFUSES(session = OwnSession());
  ASSERT_TRUE(session) << "no session of process " << GetCurrentProcessId() << " on " << endpointId;
  EXPECT_EQ(session->endpointId, endpointId);
  EXPECT_TRUE(SameExecutable(session->executable, "wine-app-sessions-test.exe"))
      << session->executable;
  EXPECT_FALSE(session->muted);

  for (const bool muted : {true, false}) {
    HUSHKEY_SKIP_IF_WINE_REFUSES(SetAppSessionMuted(endpointId, session->sessionId, muted));
    const auto read = OwnSession();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sessionId, session->sessionId);
    EXPECT_EQ(read->muted, muted);
  }
}

// The session of the stream's own client, as the layer reads it: this
// process's id and executable, and the mute that its ISimpleAudioVolume sets.
TEST_F(WineAppSessionsTest, StreamsOwnSessionReadsAsThisExecutableWithTheMuteItsVolumeSets) {
  RequireCapture();
  if (IsSkipped()) {
    return;
  }
  Held<IAudioSessionControl> control;
  HRESULT result = client->GetService(__uuidof(IAudioSessionControl), control.ReceiveVoid());
  if (result != S_OK) {
    GTEST_SKIP() << "Wine refuses IAudioClient::GetService(IAudioSessionControl): " << Hex(result);
  }
  Held<IAudioSessionControl2> control2;
  result = control->QueryInterface(__uuidof(IAudioSessionControl2), control2.ReceiveVoid());
  ASSERT_EQ(result, S_OK) << "QueryInterface(IAudioSessionControl2) returned " << Hex(result);
  Held<ISimpleAudioVolume> volume;
  result = client->GetService(__uuidof(ISimpleAudioVolume), volume.ReceiveVoid());
  ASSERT_EQ(result, S_OK) << "IAudioClient::GetService(ISimpleAudioVolume) returned "
                          << Hex(result);

  // What the layer reads from a session, piece by piece, where Wine gives it.
  DWORD processId = 0;
  ASSERT_EQ(control2->GetProcessId(&processId), S_OK);
  EXPECT_EQ(processId, GetCurrentProcessId());
  EXPECT_TRUE(SameExecutable(Velquist::Audio::Internal::ExecutableOfProcess(processId),
                             "wine-app-sessions-test.exe"))
      << Velquist::Audio::Internal::ExecutableOfProcess(processId);
  for (const bool muted : {true, false}) {
    ASSERT_EQ(volume->SetMute(muted ? TRUE : FALSE, nullptr), S_OK);
    BOOL read = !muted;
    ASSERT_EQ(volume->GetMute(&read), S_OK);
    EXPECT_EQ(read != FALSE, muted);
  }

  // The whole session as the layer reads it.
  ASSERT_EQ(volume->SetMute(TRUE, nullptr), S_OK);
  std::optional<AppSession> session;
  HUSHKEY_SKIP_IF_WINE_REFUSES(
      session = Velquist::Audio::Internal::ReadAppSession(endpointId, *control2.Get()));
  ASSERT_TRUE(session) << "the layer reads no session from Wine's control";
  EXPECT_EQ(session->processId, GetCurrentProcessId());
  EXPECT_TRUE(SameExecutable(session->executable, "wine-app-sessions-test.exe"))
      << session->executable;
  EXPECT_TRUE(session->muted);
}

}  // namespace
