/*
 * Matches property rows by name, bag name or dispid, checks values against a row's type and
 * accepted set, and converts values to and from text. Accepted::text and the row constructor build
 * the accepts and help strings once per row. putText chains these steps for text input: it finds
 * the row by name, refuses read-only rows, parses the text by the row's type, and then hands the
 * value to the effect's putProperty, which may still refuse it.
 */
#include "effects/common/PropertyTable.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "effects/common/FrameEffect.h"
#include "platform/com/NumberText.h"
#include "platform/com/Utf.h"

namespace vorna::effects {

namespace {

// Case is folded byte by byte with std::tolower; the unsigned char cast keeps bytes above 0x7F
// valid arguments.
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// "text" in quotes followed by a reason. Built by appending: GCC 12 warns
// falsely (-Wrestrict) about literal + std::string at -O3.
std::string quotedThen(std::string_view text, std::string_view reason) {
  std::string out;
  // The reserve leaves room for the two quotes and the space. quotedThen("x", "is not an integer")
  // gives "x" is not an integer, and an empty reason gives the quoted text alone.
  out.reserve(text.size() + reason.size() + 3);
  out += '"';
  out.append(text);
  out += '"';
  if (!reason.empty()) {
    out += ' ';
    out.append(reason);
  }
  return out;
}

// Writes the sign, then the magnitude: -255 gives "-0xFF", and zero is "0" rather than "0x0".
std::string hexText(int64_t v) {
  if (v == 0) return "0";
  char buf[24];
  std::snprintf(buf, sizeof buf, "%s0x%llX", v < 0 ? "-" : "", static_cast<unsigned long long>(v < 0 ? -v : v));
  return buf;
}

// A bound or a choice: integers plainly (or in hexadecimal), floats with at
// least one decimal ("0.0", "0.25").
std::string numberText(double v, PropType type, bool hex) {
  if (type == PropType::Int) return hex ? hexText(static_cast<int64_t>(v)) : std::to_string(static_cast<int64_t>(v));
  std::string text = formatValue(PropValue{static_cast<float>(v)});
  // 'e' covers exponents and 'n' covers "inf" and "nan", which take no decimal; 1.0 formats as "1"
  // and becomes "1.0".
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

// Integers and floats are widened to double before comparing; Range bounds are inclusive, and
// Choices need exact equality.
bool Accepted::admits(const PropValue& value) const {
  double v = 0.0;
  if (const auto* i = std::get_if<int32_t>(&value)) {
    v = *i;
  } else if (const auto* f = std::get_if<float>(&value)) {
    v = *f;
  } else {
    return kind_ == Kind::Any;  // strings have no range
  }
  switch (kind_) {
    case Kind::Any: return true;
    case Kind::Range: return v >= lo_ && v <= hi_;  // refuses not-a-number
    case Kind::Choices:
      for (size_t i = 0; i < count_; ++i) {
        if (v == choices_[i]) return true;
      }
      return false;
  }
  return false;
}

std::string Accepted::text(PropType type) const {
  switch (kind_) {
    case Kind::Any: return type == PropType::Int ? "any integer" : type == PropType::Float ? "any value" : "any text";
    case Kind::Range:
      // An infinite bound prints as an open end: an Int range from 0 with no upper bound reads "0
      // or more".
      if (hi_ == kInfinity) return numberText(lo_, type, hex_) + " or more";
      if (lo_ == -kInfinity) return numberText(hi_, type, hex_) + " or less";
      return numberText(lo_, type, hex_) + " to " + numberText(hi_, type, hex_);
    case Kind::Choices: {
      std::string text;
      for (size_t i = 0; i < count_; ++i) {
        // Choices 1, 2 and 4 read "1, 2 or 4"; a single choice reads alone.
        if (i > 0) text += i + 1 == count_ ? " or " : ", ";
        text += numberText(choices_[i], type, hex_);
      }
      return text;
    }
  }
  return {};
}

PropertyRow::PropertyRow(const char* name_, int32_t dispid_, PropType type_, const char* bagName_,
                         const char* description_, Accepted accepted_, std::optional<PropValue> initial_)
    : name(name_),
      dispid(dispid_),
      type(type_),
      bagName(bagName_),
      description(description_),
      accepted(accepted_),
      initial(std::move(initial_)),
      accepts(accepted_.text(type_)),
      help(description_) {
  // help gains "; initially " and the initial value, in hex for hex integer rows. A string initial
  // value is quoted, with newlines and carriage returns written as \n and \r, so help stays on one
  // line.
  if (initial) {
    std::string shown = formatValue(*this, *initial);
    if (type == PropType::String) {
      std::string quoted = "\"";
      for (char c : shown)
        quoted += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
      shown = quoted + "\"";
    }
    help += "; initially ";
    help += shown;
  }
}

bool PropertyRow::admits(const PropValue& value) const {
  // The type must match first: an Int row refuses a float even when its number is in range.
  const bool typed = type == PropType::Int     ? std::holds_alternative<int32_t>(value)
                     : type == PropType::Float ? std::holds_alternative<float>(value)
                                               : std::holds_alternative<std::u16string>(value);
  return typed && accepted.admits(value);
}

// Gives the first row whose name matches ignoring case, or null when none does.
const PropertyRow* findByName(PropertyTable table, std::string_view name) {
  for (const auto& row : table) {
    if (equalNoCase(row.name, name)) return &row;
  }
  return nullptr;
}

const PropertyRow* findByBagName(PropertyTable table, std::string_view bagName) {
  for (const auto& row : table) {
    // Rows with no bag name are never matched; bag names compare exactly, case included.
    if (row.bagName && bagName == row.bagName) return &row;
  }
  return nullptr;
}

const PropertyRow* findByDispid(PropertyTable table, int32_t dispid) {
  for (const auto& row : table) {
    if (row.dispid == dispid) return &row;
  }
  return nullptr;
}

// Checks only the syntax for the row's type, not its accepted set. error is written only on
// failure and only when given; blank text is refused for floats before parsing.
std::optional<PropValue> parseValue(const PropertyRow& row, std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<PropValue> {
    if (error) *error = why;
    return std::nullopt;
  };
  switch (row.type) {
    case PropType::Int: {
      int32_t v = 0;
      switch (com::parseInteger32(text, &v)) {
        case com::NumberText::Ok: return PropValue{v};
        case com::NumberText::OutOfRange: return fail(quotedThen(text, "does not fit in 32 bits"));
        case com::NumberText::Malformed: break;
      }
      return fail(quotedThen(text, "is not an integer"));
    }
    case PropType::Float: {
      if (com::trimBlanks(text).empty()) return fail("empty value is not a number");
      float v = 0;
      switch (com::parseFloat(text, &v)) {
        case com::NumberText::Ok: return PropValue{v};
        case com::NumberText::OutOfRange: return fail(quotedThen(text, "is out of the float range"));
        case com::NumberText::Malformed: break;
      }
      return fail(quotedThen(text, "is not a number"));
    }
    case PropType::String: {
      std::string why;
      auto wide = vorna::com::utf8ToUtf16(text, &why);
      if (!wide) return fail(why);
      return PropValue{std::move(*wide)};
    }
  }
  return fail("unknown property type");
}

// Floats use to_chars' shortest text that reads back to the same float; invalid UTF-16 strings
// show as a placeholder rather than failing.
std::string formatValue(const PropValue& value) {
  if (auto* i = std::get_if<int32_t>(&value)) return std::to_string(*i);
  if (auto* f = std::get_if<float>(&value)) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *f);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
  }
  auto narrow = vorna::com::utf16ToUtf8(std::get<std::u16string>(value));
  return narrow ? *narrow : std::string("(invalid UTF-16)");
}

std::string formatValue(const PropertyRow& row, const PropValue& value) {
  if (const auto* i = std::get_if<int32_t>(&value); i && row.accepted.hex()) return hexText(*i);
  return formatValue(value);
}

// Each call looks the name up in a fresh properties() table.
HRESULT FrameEffect::getProperty(std::string_view name, PropValue* out) const {
  const PropertyRow* row = findByName(properties(), name);
  return row ? getProperty(*row, out) : E_INVALIDARG;
}

HRESULT FrameEffect::putProperty(std::string_view name, const PropValue& value) {
  const PropertyRow* row = findByName(properties(), name);
  return row ? putProperty(*row, value) : E_INVALIDARG;
}

// Returns E_INVALIDARG for an unknown name, a read-only row or text that does not parse, else the
// put's own status; error is left untouched on success. Unparsable text for an Int row reads as
// the row name, then: "abc" is not an integer (accepts ...).
HRESULT putText(FrameEffect& effect, std::string_view name, std::string_view text, std::string* error) {
  const PropertyRow* row = findByName(effect.properties(), name);
  if (!row) {
    if (error) {
      *error = "unknown property ";
      *error += quotedThen(name, "");
    }
    return E_INVALIDARG;
  }
  if (!row->writable) {
    if (error) *error = std::string("property ") + row->name + " is read-only";
    return E_INVALIDARG;
  }
  std::string why;
  auto value = parseValue(*row, text, &why);
  if (!value) {
    if (error) *error = std::string(row->name) + ": " + why + " (accepts " + row->accepts + ")";
    return E_INVALIDARG;
  }
  HRESULT hr = effect.putProperty(*row, *value);
  if (FAILED(hr) && error) {
    *error = std::string(row->name) + ": value " + std::string(text) + " refused (accepts " + row->accepts + ")";
  }
  return hr;
}

}  // namespace vorna::effects
