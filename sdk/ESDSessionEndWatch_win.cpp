#include <windows.h>

#include <mutex>
#include <thread>
#include <utility>

#include "sdk/ESDSessionEndWatch.h"

namespace {

struct Watch {
  // Guards endAndWait, and is held while it runs, so that Stop waits for a
  // running request to finish.
  std::mutex mutex;
  std::function<void(const std::string&)> endAndWait;
};

// Never freed: the handler and the window may be called until the process ends.
Watch& TheWatch() {
  static Watch* watch = new Watch();
  return *watch;
}

void Request(const char* why) {
  Watch& watch = TheWatch();
  std::lock_guard<std::mutex> lock(watch.mutex);
  if (watch.endAndWait) {
    watch.endAndWait(why);
  }
}

const char* ControlEventName(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
      return "the console's Ctrl+C";
    case CTRL_BREAK_EVENT:
      return "the console's Ctrl+Break";
    case CTRL_CLOSE_EVENT:
      return "the console being closed";
    case CTRL_LOGOFF_EVENT:
      return "the user logging off";
    case CTRL_SHUTDOWN_EVENT:
      return "the system shutting down";
    default:
      return nullptr;
  }
}

// Runs on a thread that the system creates for each event.
BOOL WINAPI OnConsoleControl(DWORD type) {
  const char* why = ControlEventName(type);
  if (why == nullptr) {
    return FALSE;  // the next handler (the default one ends the process)
  }
  Request(why);
  // Handled: for Ctrl+C and Ctrl+Break the process ends by itself once the
  // link is gone; for the others the system ends it after this returns.
  return TRUE;
}

// Runs on the window's thread.
LRESULT CALLBACK OnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;  // nothing to save: the session may end
    case WM_ENDSESSION:
      if (wParam != FALSE) {
        Request((lParam & ENDSESSION_LOGOFF) != 0 ? "the user logging off"
                                                  : "the system shutting down");
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// Runs on the window's own thread for the life of the process; the process
// ends without joining it.
void RunSessionWindow() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = OnWindowMessage;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"HushkeySessionEndWatch";
  if (RegisterClassW(&windowClass) == 0) {
    return;
  }
  // Top-level and never shown.
  const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0,
                                      nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    return;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

namespace ESDSessionEndWatch {

void Start(std::function<void(const std::string& why)> endAndWait) {
  {
    Watch& watch = TheWatch();
    std::lock_guard<std::mutex> lock(watch.mutex);
    watch.endAndWait = std::move(endAndWait);
  }
  static std::once_flag installed;
  std::call_once(installed, [] {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    std::thread(RunSessionWindow).detach();
  });
}

void Stop() {
  Watch& watch = TheWatch();
  std::lock_guard<std::mutex> lock(watch.mutex);
  watch.endAndWait = nullptr;
}

}  // namespace ESDSessionEndWatch
