// One table per effect declares its properties: name, dispatch id, type,
// persisted (property-bag) name, help, accepted values, and the get and put
// operations. The same rows drive IDispatch, property-bag loading, the host's
// --set and help, and the property pages; no second list exists.
//
// Rows are stored in property-bag read order where an effect's bag order
// differs from dispatch-id order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/com/hresult.h"

namespace vorna::effects {

// INT and I4 are both 32-bit signed; R4 is a 32-bit float; BSTR a UTF-16 string.
enum class PropType { Int, Float, String };

using PropValue = std::variant<int32_t, float, std::u16string>;

struct PropertyRow {
  const char* name;  // dispatch name, "EffectType"
  int32_t dispid;    // dispatch identifier
  PropType type;
  const char* bagName;  // persisted name ("Effect Type"), nullptr when not persisted
  const char* help;     // one line for help texts
  const char* accepts;  // the accepted values in words ("0 to 16"), for messages
  // The object is the effect the table belongs to. get is nullptr for a
  // put-only property, put for a get-only one. get returns E_POINTER for a
  // null out; put returns E_INVALIDARG, changing nothing, for a refused value.
  HRESULT (*get)(const void* object, PropValue* out);
  HRESULT (*put)(void* object, const PropValue& value);
};

using PropertyTable = std::span<const PropertyRow>;

const PropertyRow* findByName(PropertyTable table, std::string_view name);  // case-insensitive
const PropertyRow* findByBagName(PropertyTable table, std::string_view bagName);
const PropertyRow* findByDispid(PropertyTable table, int32_t dispid);

// Parses text as a value of the row's type: integers decimal or 0x
// hexadecimal (an optional sign first), floats decimal, strings UTF-8 taken as
// they stand. Nothing, with *error set, when the text is not such a value.
std::optional<PropValue> parseValue(const PropertyRow& row, std::string_view text, std::string* error);

// Text of a value: integers decimal, floats shortest round-trip form, strings UTF-8.
std::string formatValue(const PropValue& value);

// Parses text and puts it. On failure returns the status and, in *error, a
// line naming the property, the value and what it accepts.
HRESULT putText(PropertyTable table, void* object, std::string_view name, std::string_view text, std::string* error);

}  // namespace vorna::effects
