// A CPU-bound neighbour: a child process that spins until this object goes,
// for figures taken beside a busy process on the same cores (it inherits the
// benchmark's CPU affinity, e.g. taskset's).
//   CpuNeighbour neighbour(wanted);   // no process when `wanted` is false
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

class CpuNeighbour {
 public:
  explicit CpuNeighbour(bool wanted) {
    if (!wanted) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      volatile unsigned long spins = 0;
      for (;;) spins = spins + 1;
    }
  }
  ~CpuNeighbour() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  CpuNeighbour(const CpuNeighbour&) = delete;
  CpuNeighbour& operator=(const CpuNeighbour&) = delete;

  // For the figures' heading, e.g. "with a CPU-bound neighbour process".
  const char* Description() const {
    return pid_ > 0 ? "with a CPU-bound neighbour process" : "without a neighbour process";
  }

 private:
  pid_t pid_ = -1;
};

// Whether "--neighbour" is among the arguments; removes it from them.
inline bool TakeNeighbourFlag(int& argc, char** argv) {
  bool found = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--neighbour") {
      found = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return found;
}
