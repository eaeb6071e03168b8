// The exact texts that the plug-in sends for its commonest commands, for
// tests that compare what the host receives.
//   SetStateText("k1", 0) == R"({"context":"k1","event":"setState","payload":{"state":0}})"
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace plugin_messages {

inline std::string SetStateText(const std::string& context, int state) {
  return nlohmann::json{
      {"event", "setState"}, {"context", context}, {"payload", {{"state", state}}}}
      .dump();
}

// "setImage" for target 0 with no state, e.g. SetImageText("k1", "") for a
// key that takes its own face back.
inline std::string SetImageText(const std::string& context, const std::string& image) {
  return nlohmann::json{
      {"event", "setImage"}, {"context", context}, {"payload", {{"image", image}, {"target", 0}}}}
      .dump();
}

inline std::string ShowAlertText(const std::string& context) {
  return nlohmann::json{{"event", "showAlert"}, {"context", context}}.dump();
}

// A "logMessage" whose line is already prefixed with its source file's name.
inline std::string LogText(const std::string& line) {
  return nlohmann::json{{"event", "logMessage"}, {"payload", {{"message", line}}}}.dump();
}

// The line a key logs just before its "showAlert", naming the platform call
// that failed, e.g. DeviceFailureText("k1", kNoSuchEndpoint).
inline std::string DeviceFailureText(const std::string& context, const std::string& failure) {
  return LogText("BaseMuteAction.cpp: Action " + context +
                 ": the device operation failed: " + failure);
}
// What the stand-in answers, as Windows does, for an id that names no
// endpoint, for an endpoint that is not active and for one without volume
// control.
inline const std::string kNoSuchEndpoint =
    "IMMDeviceEnumerator::GetDevice returned 0x80070490 (E_NOTFOUND)";
inline const std::string kEndpointNotActive =
    "IMMDevice::Activate returned 0x88890004 (AUDCLNT_E_DEVICE_INVALIDATED)";
inline const std::string kNoVolumeControl =
    "IMMDevice::Activate returned 0x80004002 (E_NOINTERFACE)";

inline std::string CreatedText(const std::string& action, const std::string& context) {
  return LogText("QuellonStreamDeckPlugin.cpp: Creating action " + action + " with context " +
                 context);
}

}  // namespace plugin_messages
