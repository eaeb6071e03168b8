// How much of the machine's CPU time the hypervisor took while a benchmark
// ran, read from /proc/stat's "cpu" line at both ends. On a shared virtual
// machine a p99 of a few hundred microseconds swings with it, so the figures
// print it beside themselves.
//   const StolenTime stolen;             // starts counting
//   std::printf("%s\n", stolen.Line().c_str());
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

class StolenTime {
 public:
  StolenTime() : start(Read()) {}

  // "steal: 1.2 % of the CPU time the machine's CPUs ran or waited to run",
  // or that /proc/stat could not be read.
  std::string Line() const {
    const Ticks end = Read();
    if (!start.valid || !end.valid || end.ran + end.stolen <= start.ran + start.stolen) {
      return "steal: not known (no /proc/stat)";
    }
    const double stolen = static_cast<double>(end.stolen - start.stolen);
    const double ran = static_cast<double>(end.ran - start.ran);
    char text[160];
    std::snprintf(text, sizeof text,
                  "steal: %.1f %% of the CPU time the machine's CPUs ran or waited to run",
                  100.0 * stolen / (ran + stolen));
    return text;
  }

 private:
  struct Ticks {
    bool valid = false;
    unsigned long long ran = 0;     // user, nice, system, irq, softirq
    unsigned long long stolen = 0;  // runnable, but the hypervisor ran something else
  };

  static Ticks Read() {
    std::ifstream stat("/proc/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind("cpu ", 0) != 0) {
      return {};
    }
    std::istringstream fields(line.substr(4));
    unsigned long long user, nice, system, idle, iowait, irq, softirq, steal;
    if (!(fields >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal)) {
      return {};
    }
    return {true, user + nice + system + irq + softirq, steal};
  }

  const Ticks start;
};
