// What /proc says of a child process, for tests and benchmarks that watch
// the plug-in's memory and CPU from outside.
//   const long peak = ProcessStatus::StatusKilobytes(pid, "VmHWM");  // e.g. 14168
#pragma once

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace ProcessStatus {

// A field of /proc/<pid>/status in kB, e.g. "VmHWM".
inline long StatusKilobytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return -1;
}

// User plus system CPU ticks of the process so far.
inline long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) {
      ticks += std::stol(field);
    }
  }
  return ticks;
}

// Returns once the process has used no CPU for half a second.
inline void WaitUntilIdle(pid_t pid) {
  long before = CpuTicks(pid);
  for (int i = 0; i < 600; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long now = CpuTicks(pid);
    if (now == before) {
      return;
    }
    before = now;
  }
}

}  // namespace ProcessStatus
