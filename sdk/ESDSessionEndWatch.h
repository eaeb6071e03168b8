// Windows: what tells a console child of the host that it is to end, other
// than the link closing. Without a handler the system ends the process at
// once, and whatever a key holds stays as it is.
//   - The console's control events (CTRL_C, CTRL_BREAK, CTRL_CLOSE, CTRL_LOGOFF,
//     CTRL_SHUTDOWN), through SetConsoleCtrlHandler. A console process that has
//     loaded user32.dll (the sounds do) gets no LOGOFF or SHUTDOWN event there.
//   - Log-off and shutdown, as WM_QUERYENDSESSION and WM_ENDSESSION to a hidden
//     top-level window of the watch's own thread (a message-only window gets
//     no broadcast, so it would hear neither).
//
//   ESDSessionEndWatch::Start([](const std::string& why) { /* end, then wait */ });
#pragma once

#include <functional>
#include <string>

namespace ESDSessionEndWatch {

// Makes `endAndWait` the one that requests call, and installs the console
// handler and starts the window's thread once per process. `endAndWait` runs
// on a system thread or on the window's thread, one request at a time; it
// must hand the work to the thread that owns it and return once that is done
// or after a short bound, since the system may end the process as soon as it
// returns.
void Start(std::function<void(const std::string& why)> endAndWait);
// Requests change nothing from now on; waits for one that is running.
void Stop();

}  // namespace ESDSessionEndWatch
