// Names of the HRESULTs that the platform's audio and COM calls return, for
// log lines that a person can read without looking the number up.
#pragma once

#include <cstdint>
#include <string>

namespace Velquist::Audio {

// "AUDCLNT_E_DEVICE_INVALIDATED" for 0x88890004, "E_NOTFOUND" for
// 0x80070490; null for a value the table does not know.
const char* HResultName(std::int32_t result);

// "0x88890004 (AUDCLNT_E_DEVICE_INVALIDATED)", or "0x80041234" alone for a
// value without a name.
std::string DescribeHResult(std::int32_t result);

}  // namespace Velquist::Audio
