#include "effects/common/PropertyTable.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/com/Utf.h"

namespace vorna::effects {

namespace {

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// "text" in quotes followed by a reason. Built by appending: GCC 12 warns
// falsely (-Wrestrict) about literal + std::string at -O3.
std::string quotedThen(std::string_view text, std::string_view reason) {
  std::string out;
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

}  // namespace

const PropertyRow* findByName(PropertyTable table, std::string_view name) {
  for (const auto& row : table) {
    if (equalNoCase(row.name, name)) return &row;
  }
  return nullptr;
}

const PropertyRow* findByBagName(PropertyTable table, std::string_view bagName) {
  for (const auto& row : table) {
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

std::optional<PropValue> parseValue(const PropertyRow& row, std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<PropValue> {
    if (error) *error = why;
    return std::nullopt;
  };
  switch (row.type) {
    case PropType::Int: {
      std::string_view s = trim(text);
      bool negative = false;
      if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
      }
      int base = 10;
      if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
      }
      int64_t magnitude = 0;
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
      if (s.empty() || ec != std::errc() || end != s.data() + s.size() || magnitude < 0) {
        return fail(quotedThen(text, "is not an integer"));
      }
      int64_t v = negative ? -magnitude : magnitude;
      // Hexadecimal covers the full 32-bit pattern (0xFFFFFFFF is -1).
      if (base == 16 && !negative && v <= 0xFFFFFFFFll)
        return PropValue{static_cast<int32_t>(static_cast<uint32_t>(v))};
      if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
        return fail(quotedThen(text, "does not fit in 32 bits"));
      }
      return PropValue{static_cast<int32_t>(v)};
    }
    case PropType::Float: {
      std::string s(trim(text));
      if (s.empty()) return fail("empty value is not a number");
      errno = 0;
      char* end = nullptr;
      float v = std::strtof(s.c_str(), &end);
      if (end != s.c_str() + s.size()) return fail(quotedThen(text, "is not a number"));
      if (errno == ERANGE && std::isinf(v)) return fail(quotedThen(text, "is out of the float range"));
      return PropValue{v};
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

HRESULT putText(PropertyTable table, void* object, std::string_view name, std::string_view text, std::string* error) {
  const PropertyRow* row = findByName(table, name);
  if (!row) {
    if (error) {
      *error = "unknown property ";
      *error += quotedThen(name, "");
    }
    return E_INVALIDARG;
  }
  if (!row->put) {
    if (error) *error = std::string("property ") + row->name + " is read-only";
    return E_INVALIDARG;
  }
  std::string why;
  auto value = parseValue(*row, text, &why);
  if (!value) {
    if (error) *error = std::string(row->name) + ": " + why + " (accepts " + row->accepts + ")";
    return E_INVALIDARG;
  }
  HRESULT hr = row->put(object, *value);
  if (FAILED(hr) && error) {
    *error = std::string(row->name) + ": value " + std::string(text) + " refused (accepts " + row->accepts + ")";
  }
  return hr;
}

}  // namespace vorna::effects
