// Checks of numeric options whose messages read well: CLI11's own range
// checks print the largest double as the upper bound of "at least 0".
#pragma once

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vorna::host {

namespace detail {
// The number text stands for, or nothing with the message in *why.
inline bool numberIn(const std::string& text, double* value, std::string* why) {
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(*value)) {
    *why = "expected a number, got \"" + text + "\"";
    return false;
  }
  return true;
}
}  // namespace detail

// A number that admits() accepts, else "NEED (got TEXT)".
inline CLI::Validator numberCheck(const char* description, bool (*admits)(double), const char* need) {
  return CLI::Validator(
      [admits, need](std::string& text) -> std::string {
        double v = 0;
        std::string why;
        if (!detail::numberIn(text, &v, &why)) return why;
        return admits(v) ? std::string() : std::string(need) + " (got " + text + ")";
      },
      description);
}

// 0 or more.
inline CLI::Validator notNegative() {
  return numberCheck(
      "NUMBER >= 0", [](double v) { return v >= 0; }, "must not be negative");
}

// More than 0.
inline CLI::Validator aboveZero() {
  return numberCheck(
      "NUMBER > 0", [](double v) { return v > 0; }, "must be more than 0");
}

}  // namespace vorna::host
