/*
 * Builds a fixed scenario of two capture and two render endpoints, all active, with a default for
 * both directions in the console, multimedia and communications roles.
 */
#include "simaudio/Scenario.h"

namespace SimAudio {

Scenario BuiltinScenario() {
  // The ids are held in variables because the endpoint list and the defaults must use identical
  // strings to refer to the same device. The two microphones share one prefix, the two outputs
  // another.
  const std::string usbMicrophone = "{0.0.1.00000000}.{8f6c2d0e-5b1a-4c3e-9a7d-2e4f6b8c0d13}";
  const std::string headsetMicrophone = "{0.0.1.00000000}.{3a9e7b21-c4d8-4f02-b615-7d0c9e2a4b58}";
  const std::string speakers = "{0.0.0.00000000}.{c2b4e6f8-1a3c-4d5e-8f70-9a1b2c3d4e5f}";
  const std::string headphones = "{0.0.0.00000000}.{6d1f8a3c-2e4b-4970-a5c6-0b8d7e9f1a2c}";

  Scenario scenario;
  // In both directions the communications default is a different endpoint from the console one, so
  // a mix-up of roles shows in the result.
  scenario.endpoints = {
      {usbMicrophone, eCapture, DEVICE_STATE_ACTIVE, "Microphone (USB Audio Device)",
       "USB Audio Device", "Microphone", false, 1.0f, true},
      {headsetMicrophone, eCapture, DEVICE_STATE_ACTIVE, "Headset Microphone (Wireless Headset)",
       "Wireless Headset", "Headset Microphone", false, 1.0f, true},
      {speakers, eRender, DEVICE_STATE_ACTIVE, "Speakers (High Definition Audio Device)",
       "High Definition Audio Device", "Speakers", false, 1.0f, true},
      {headphones, eRender, DEVICE_STATE_ACTIVE, "Headphones (Wireless Headset)",
       "Wireless Headset", "Headphones", false, 1.0f, true},
  };
  // Windows gives the multimedia role to the console endpoint unless told otherwise.
  scenario.defaults = {
      {{eCapture, eConsole}, usbMicrophone},
      {{eCapture, eMultimedia}, usbMicrophone},
      {{eCapture, eCommunications}, headsetMicrophone},
      {{eRender, eConsole}, speakers},
      {{eRender, eMultimedia}, speakers},
      {{eRender, eCommunications}, headphones},
  };
  return scenario;
}

}  // namespace SimAudio
