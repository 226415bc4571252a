// Numbers typed as text, as property values are written on command lines,
// in bag files and in page edits: one reading for the effects and the host.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorna::com {

// What reading a number from text gave: the number, text that is no number
// of the kind asked for, or a number beyond the type's range.
enum class NumberText { Ok, Malformed, OutOfRange };

// text without the blanks (spaces, tabs, line ends) around it.
std::string_view trimBlanks(std::string_view text);

// A 32-bit integer in decimal or 0x hexadecimal, with an optional sign and
// blanks around it. Hexadecimal may give the whole 32-bit pattern
// (0xFFFFFFFF is -1); decimal must fit a signed value. *out is written only
// when the answer is Ok.
NumberText parseInteger32(std::string_view text, int32_t* out);

// A decimal float as strtof reads it, blanks around it allowed. *out is
// written only when the answer is Ok.
NumberText parseFloat(std::string_view text, float* out);

}  // namespace vorna::com
