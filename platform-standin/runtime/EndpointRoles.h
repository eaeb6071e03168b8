// Which ERole values name a role that an endpoint can hold, for every part of
// the stand-in that checks a caller's role.
//   if (!standin::IsRole(role)) return E_INVALIDARG;
#pragma once

#include <mmdeviceapi.h>

namespace standin {

// eConsole, eMultimedia or eCommunications.
inline bool IsRole(ERole role) {
  return role == eConsole || role == eMultimedia || role == eCommunications;
}

}  // namespace standin
