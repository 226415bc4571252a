// BSTR: a UTF-16 string with its length stored before the first character
// and a terminating zero after the last. Strings handed across an interface
// are new copies the receiver owns and frees with SysFreeString. A null BSTR
// is the empty string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

// A copy of the zero-terminated text (nullptr gives nullptr); nullptr when
// memory runs out.
BSTR SysAllocString(const OLECHAR* text);
// A copy of length characters of text (zeros allowed inside); with text null,
// length characters of zeros. nullptr when memory runs out.
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);
void SysFreeString(BSTR s);
// Characters, not counting the terminating zero; 0 for nullptr.
uint32_t SysStringLen(BSTR s);

namespace vorna::com {

// The characters of s (empty for nullptr).
inline std::u16string_view bstrView(BSTR s) {
  return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view();
}

BSTR bstrFrom(std::u16string_view text);
// A BSTR of UTF-8 text; nullptr for invalid UTF-8 or when memory runs out.
BSTR bstrFromUtf8(std::string_view text);
// The text of s as UTF-8; nothing when s holds invalid UTF-16.
std::optional<std::string> bstrToUtf8(BSTR s);

// Owns one BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text) : s_(bstrFrom(text)) {}
  ~Bstr() { SysFreeString(s_); }
  Bstr(Bstr&& o) noexcept : s_(o.release()) {}
  Bstr& operator=(Bstr&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR get() const { return s_; }
  // For out-parameters: frees the held string and gives its slot.
  BSTR* out() {
    reset();
    return &s_;
  }
  BSTR release() {
    BSTR s = s_;
    s_ = nullptr;
    return s;
  }
  void reset(BSTR s = nullptr) {
    SysFreeString(s_);
    s_ = s;
  }
  std::u16string_view view() const { return bstrView(s_); }

 private:
  BSTR s_ = nullptr;
};

}  // namespace vorna::com
