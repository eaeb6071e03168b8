// What the benchmarks share: percentiles of samples and a way to give up.
//   const Percentiles p = PercentilesOf(samples);  // p.p50, p.p99
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct Percentiles {
  double p50, p99;
};

// Nearest-rank percentiles; `samples` must not be empty.
inline Percentiles PercentilesOf(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[static_cast<size_t>(q * (samples.size() - 1))]; };
  return {at(0.50), at(0.99)};
}

// Prints "<program>: <what>" on standard error and ends the run with 1.
[[noreturn]] inline void FailBenchmark(const char* program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  std::exit(1);
}
