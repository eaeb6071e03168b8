// Endpoint enumeration and status, and the UTF-8/UTF-16 conversions used at
// every call into the platform. COM must be initialised (multithreaded) on the
// calling thread; the layer never initialises it.
#pragma once

#include <string>

#include "audio/AudioDeviceTypes.h"

namespace Velquist::Audio {

// Every endpoint of the direction in any state, keyed by id. Throws none of
// the layer's errors; unreadable endpoints are left out.
AudioDeviceMap ListAudioDevices(AudioDeviceDirection direction);

// Throws device_not_available_error when the id names no endpoint or its
// state cannot be read.
AudioDeviceStatus QueryDeviceStatus(const std::string& id);

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);

}  // namespace Velquist::Audio
