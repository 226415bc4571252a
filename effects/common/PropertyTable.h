// One table per effect declares its properties: name, dispatch id, type,
// persisted (property-bag) name, description, initial value, the values a
// put accepts, and the get and put operations on the effect's own typed
// object. The same rows drive IDispatch, property-bag loading, the host's
// --set and help, and the property pages; no second list exists. The range
// checks, the "accepts" text of messages and the help line are all made from
// a row's accepted values and initial value.
//
// Rows are stored in property-bag read order where an effect's bag order
// differs from dispatch-id order.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/com/hresult.h"

namespace vorna::effects {

class FrameEffect;

// INT and I4 are both 32-bit signed; R4 is a 32-bit float; BSTR a UTF-16 string.
enum class PropType { Int, Float, String };

using PropValue = std::variant<int32_t, float, std::u16string>;

// The values a put accepts: all values of the row's type (not-a-number too,
// for floats), a closed interval of numbers (either end may be open:
// infinite; not-a-number is refused), or a short list of integers.
class Accepted {
 public:
  static constexpr Accepted any() { return Accepted(); }
  static constexpr Accepted range(double lo, double hi) {
    Accepted a;
    a.kind_ = Kind::Range;
    a.lo_ = lo;
    a.hi_ = hi;
    return a;
  }
  static constexpr Accepted atLeast(double lo) { return range(lo, kInfinity); }
  // 0 to 0xFFFFFF, told in hexadecimal.
  static constexpr Accepted colour() {
    Accepted a = range(0, 0xFFFFFF);
    a.hex_ = true;
    return a;
  }
  static constexpr Accepted oneOf(std::initializer_list<int32_t> values) {
    Accepted a;
    a.kind_ = Kind::Choices;
    for (int32_t v : values) {
      if (a.count_ < a.choices_.size()) a.choices_[a.count_++] = v;
    }
    return a;
  }

  bool admits(const PropValue& value) const;
  // In words, for messages and help: "any integer", "0 to 16", "0, 1 or 2",
  // "0.0 or more", "0 to 0xFFFFFF".
  std::string text(PropType type) const;
  bool hex() const { return hex_; }

 private:
  static constexpr double kInfinity = std::numeric_limits<double>::infinity();
  enum class Kind { Any, Range, Choices };
  Kind kind_ = Kind::Any;
  double lo_ = 0.0;
  double hi_ = 0.0;
  std::array<int32_t, 4> choices_{};
  size_t count_ = 0;
  bool hex_ = false;
};

// What everyone but the effect itself sees of one property.
struct PropertyRow {
  PropertyRow(const char* name, int32_t dispid, PropType type, const char* bagName, const char* description,
              Accepted accepted, std::optional<PropValue> initial = std::nullopt);

  const char* name;  // dispatch name, "EffectType"
  int32_t dispid;    // dispatch identifier
  PropType type;
  const char* bagName;      // persisted name ("Effect Type"), nullptr when not persisted
  const char* description;  // what the property does, one line
  Accepted accepted;
  std::optional<PropValue> initial;  // the value of a new effect; none for put-only rows
  bool readable = false;             // has a get
  bool writable = false;             // has a put
  std::string accepts;               // the accepted values in words ("0 to 16"), for messages
  std::string help;                  // the description and the initial value, for help texts

  // The value is of the row's type and among the accepted ones.
  bool admits(const PropValue& value) const;
};

using PropertyTable = std::span<const PropertyRow>;

// One row of an effect's own table: the row and its operations on the
// effect's typed object. get is nullptr for a put-only property, put for a
// get-only one. get returns E_POINTER for a null out. put receives only
// values the row admits; it stores them, or has the effects of its own the
// property defines.
template <class Object>
struct PropertyRowOf {
  PropertyRow row;
  HRESULT (*get)(const Object&, PropValue*) = nullptr;
  HRESULT (*put)(Object&, const PropValue&) = nullptr;
};

// An effect's table: written once as a list of typed rows, seen by generic
// code as a PropertyTable, and applied to the effect's object through get()
// and put(), which refuse a row of another table (E_INVALIDARG), a missing
// operation (E_INVALIDARG) and, for put, a value of the wrong type or out of
// the accepted values (E_INVALIDARG, nothing changed).
template <class Object>
class PropertyTableOf {
 public:
  PropertyTableOf(std::initializer_list<PropertyRowOf<Object>> rows) {
    rows_.reserve(rows.size());
    ops_.reserve(rows.size());
    for (const auto& r : rows) {
      rows_.push_back(r.row);
      rows_.back().readable = r.get != nullptr;
      rows_.back().writable = r.put != nullptr;
      ops_.push_back({r.get, r.put});
    }
  }
  PropertyTableOf(const PropertyTableOf&) = delete;
  PropertyTableOf& operator=(const PropertyTableOf&) = delete;

  PropertyTable rows() const { return rows_; }

  HRESULT get(const Object& object, const PropertyRow& row, PropValue* out) const {
    if (!out) return E_POINTER;
    const Ops* ops = opsOf(row);
    if (!ops || !ops->get) return E_INVALIDARG;
    return ops->get(object, out);
  }
  HRESULT put(Object& object, const PropertyRow& row, const PropValue& value) const {
    const Ops* ops = opsOf(row);
    if (!ops || !ops->put || !row.admits(value)) return E_INVALIDARG;
    return ops->put(object, value);
  }

 private:
  struct Ops {
    HRESULT (*get)(const Object&, PropValue*);
    HRESULT (*put)(Object&, const PropValue&);
  };
  const Ops* opsOf(const PropertyRow& row) const {
    std::less<const PropertyRow*> before;
    if (rows_.empty() || before(&row, rows_.data()) || !before(&row, rows_.data() + rows_.size())) return nullptr;
    return &ops_[static_cast<size_t>(&row - rows_.data())];
  }

  std::vector<PropertyRow> rows_;
  std::vector<Ops> ops_;
};

// Operations of the common kinds of row.
namespace rows {

template <class>
struct AtomicMember;
template <class C, class T>
struct AtomicMember<std::atomic<T> C::*> {
  using Object = C;
  using Value = T;
};

// A plain stored value: an atomic member M of the object, read and written whole.
template <auto M>
HRESULT load(const typename AtomicMember<decltype(M)>::Object& object, PropValue* out) {
  if (!out) return E_POINTER;
  *out = (object.*M).load(std::memory_order_relaxed);
  return S_OK;
}
template <auto M>
HRESULT store(typename AtomicMember<decltype(M)>::Object& object, const PropValue& value) {
  (object.*M).store(std::get<typename AtomicMember<decltype(M)>::Value>(value), std::memory_order_relaxed);
  return S_OK;
}
template <auto M>
PropertyRowOf<typename AtomicMember<decltype(M)>::Object> stored(PropertyRow row) {
  return {std::move(row), &load<M>, &store<M>};
}

template <class>
struct Getter;
template <class C, class T>
struct Getter<HRESULT (C::*)(T*) const> {
  using Object = C;
  using Value = T;
};
template <class>
struct Putter;
template <class C, class A>
struct Putter<HRESULT (C::*)(A)> {
  using Object = C;
  using Value = std::conditional_t<std::is_same_v<A, std::u16string_view>, std::u16string, A>;
};

// A value behind the object's own get and put functions.
template <auto G>
HRESULT callGet(const typename Getter<decltype(G)>::Object& object, PropValue* out) {
  if (!out) return E_POINTER;
  typename Getter<decltype(G)>::Value v{};
  const HRESULT hr = (object.*G)(&v);
  if (SUCCEEDED(hr)) *out = std::move(v);
  return hr;
}
template <auto P>
HRESULT callPut(typename Putter<decltype(P)>::Object& object, const PropValue& value) {
  return (object.*P)(std::get<typename Putter<decltype(P)>::Value>(value));
}
template <auto G, auto P>
PropertyRowOf<typename Putter<decltype(P)>::Object> functions(PropertyRow row) {
  return {std::move(row), &callGet<G>, &callPut<P>};
}
template <auto P>
PropertyRowOf<typename Putter<decltype(P)>::Object> putOnly(PropertyRow row) {
  return {std::move(row), nullptr, &callPut<P>};
}

}  // namespace rows

const PropertyRow* findByName(PropertyTable table, std::string_view name);  // case-insensitive
const PropertyRow* findByBagName(PropertyTable table, std::string_view bagName);
const PropertyRow* findByDispid(PropertyTable table, int32_t dispid);

// Parses text as a value of the row's type: integers decimal or 0x
// hexadecimal (an optional sign first), floats decimal, strings UTF-8 taken as
// they stand. Nothing, with *error set, when the text is not such a value.
std::optional<PropValue> parseValue(const PropertyRow& row, std::string_view text, std::string* error);

// Text of a value: integers decimal, floats shortest round-trip form, strings UTF-8.
std::string formatValue(const PropValue& value);
// The same, with integers in hexadecimal where the row tells its values so.
std::string formatValue(const PropertyRow& row, const PropValue& value);

// Parses text and puts it into the effect's property of that name. On
// failure returns the status and, in *error, a line naming the property, the
// value and what it accepts.
HRESULT putText(FrameEffect& effect, std::string_view name, std::string_view text, std::string* error);

}  // namespace vorna::effects
