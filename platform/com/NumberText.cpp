/*
 * Reads 32-bit integers and floats from typed text, each after cutting blanks with trimBlanks, and
 * reports the outcome as a NumberText value instead of throwing. The caller's output is written
 * only on Ok.
 */
#include "platform/com/NumberText.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace vorna::com {

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

NumberText parseInteger32(std::string_view text, int32_t* out) {
  std::string_view s = trimBlanks(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // The size test needs a digit after the prefix, so "0x" alone stays base 10 and ends Malformed
  // because from_chars stops after the "0".
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  int64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // from_chars accepts its own '-', so "--5" reads -5 and the magnitude < 0 test makes it
  // Malformed. A magnitude beyond int64 makes from_chars fail, which is also Malformed.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || magnitude < 0) return NumberText::Malformed;
  const int64_t v = negative ? -magnitude : magnitude;
  // A positive hex value up to 32 bits keeps its bit pattern: 0x80000000 gives INT32_MIN. Negative
  // hex, such as "-0x80000000", takes the signed range check below.
  if (base == 16 && !negative && v <= 0xFFFFFFFFll) {
    *out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return NumberText::Ok;
  }
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return NumberText::OutOfRange;
  *out = static_cast<int32_t>(v);
  return NumberText::Ok;
}

NumberText parseFloat(std::string_view text, float* out) {
  // The copy gives strtof a terminating null.
  const std::string s(trimBlanks(text));
  if (s.empty()) return NumberText::Malformed;
  errno = 0;
  char* end = nullptr;
  const float v = std::strtof(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return NumberText::Malformed;
  // Only overflow to infinity is OutOfRange; an underflow that also sets ERANGE is accepted with
  // the tiny value strtof returns.
  if (errno == ERANGE && std::isinf(v)) return NumberText::OutOfRange;
  *out = v;
  return NumberText::Ok;
}

}  // namespace vorna::com
