#include "Sources/plugin/PlatformLinkEvents.h"
#include "runtime/AudioBackend.h"
#include "runtime/DiagnosticLines.h"
#include "sdk/ESDLog.h"

void TellPlatformRegistrationSent() {
  // The audio system's own lines (the server lost and back) go to the host's
  // log from here on; ESDLog::Write may be called from the backend's thread.
  Standin::SetDiagnosticSink(
      [](const std::string& source, const std::string& line) { ESDLog::Write(source, line); });
  Standin::ActiveBackend().HostLinkRegistered();
}

void TellPlatformLinkClosed() { Standin::ActiveBackend().HostLinkClosed(); }
