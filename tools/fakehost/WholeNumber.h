// Reading a number that a developer typed, with an error that says what is
// wrong with it.
#pragma once

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

// `text` as a whole decimal number from `min` to `max`; otherwise throws
// std::invalid_argument, e.g. "'abc' is not a whole number of milliseconds".
inline long long WholeNumber(const std::string& text, const char* what, long long min,
                             long long max) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  const bool whole = !text.empty() && end == text.c_str() + text.size() &&
                     text.find_first_of(" \t") == std::string::npos;
  if (!whole) {
    throw std::invalid_argument(fmt::format("'{}' is not a whole number of {}", text, what));
  }
  if (errno == ERANGE || value < min || value > max) {
    throw std::invalid_argument(
        fmt::format("{} {} is out of range (from {} to {})", text, what, min, max));
  }
  return value;
}
