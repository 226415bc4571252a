// What every effect's property page shares: the page site, the objects being
// edited, the dialog while the page is active, the dirty flag and the page
// information from the string table. A page adds its dialog template, its
// string ids, and how its controls are filled from and applied to an object
// (through the object's IDispatch, by property name).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertyPage.h"

namespace vorna::effects {

struct PageResources {
  const ui::DialogTemplate& dialog;
  std::span<const ui::StringResource> strings;
  int titleId;
  int helpFileId;
  int docStringId;
};

class PropertyPageBase : public com::CUnknown, public IPropertyPage {
 public:
  PropertyPageBase(IUnknown* outer, const PageResources& resources);
  ~PropertyPageBase() override;
  VORNA_DELEGATING_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override;

  HRESULT SetPageSite(IPropertyPageSite* site) override;
  HRESULT Activate(ui::HWND parent, const ui::RECT* rect, BOOL modal) override;
  HRESULT Deactivate() override;
  HRESULT GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT SetObjects(ULONG count, IUnknown** objects) override;
  HRESULT Show(UINT cmdShow) override;
  HRESULT Move(const ui::RECT* rect) override;
  HRESULT IsPageDirty() override;
  HRESULT Apply() override;
  HRESULT Help(LPCOLESTR helpDir) override;
  HRESULT TranslateAccelerator(ui::MSG* msg) override;

  // The dialog while the page is active, else null.
  ui::Dialog* dialog() const { return dialog_.get(); }

 protected:
  // Sets the controls from the first object (the dialog was just created).
  virtual void fill(ui::Dialog& d, IDispatch* object) = 0;
  // Writes the controls to one object; the status of each put is ignored.
  virtual void apply(const ui::Dialog& d, IDispatch* object) = 0;
  // Whether this notification of this control counts as a change.
  virtual bool marksDirty(int id, uint16_t code) const = 0;

 private:
  void onCommand(int id, uint16_t code);
  void setDirty();

  const PageResources& resources_;
  com::ComPtr<IPropertyPageSite> site_;
  std::vector<com::ComPtr<IUnknown>> objects_;
  std::unique_ptr<ui::Dialog> dialog_;
  bool dirty_ = false;
  bool filling_ = false;
};

// Conversions between the controls' text and property values.
namespace page {

// Edit buffers of the pages, terminating zero included.
constexpr size_t kPathBuffer = 260;
constexpr size_t kNumberBuffer = 20;

// "%.2f" of the value.
std::string formatFloat(double v);
// A signed decimal integer: blanks, an optional sign, digits and nothing
// else; anything else (or a value outside 32 bits) reads as 0.
int32_t readInt(std::string_view text);
// The first 19 characters read as the C function strtod reads them in the C
// locale; no number gives 0.0.
double readFloat(std::string_view text);
// A colour component edit: readInt clamped to 0..255.
int32_t readComponent(std::string_view text);

// Typed property access through IDispatch by name. The gets give nothing
// when the object has no such readable property.
std::optional<int32_t> getInt(IDispatch* object, std::string_view name);
std::optional<double> getFloat(IDispatch* object, std::string_view name);
std::optional<std::u16string> getString(IDispatch* object, std::string_view name);
HRESULT putInt(IDispatch* object, std::string_view name, int32_t value);
HRESULT putFloat(IDispatch* object, std::string_view name, double value);
HRESULT putString(IDispatch* object, std::string_view name, std::u16string_view value);

// Text between the property (wide) and the edit (the process's multibyte
// encoding). Characters the encoding lacks, or bytes that are not valid in
// it, are dropped.
std::string toEdit(std::u16string_view text);
std::u16string fromEdit(std::string_view text);

// Radio groups of three: alignment is first id + value; scroll is middle
// id - value.
void fillAlignment(ui::Dialog& d, int firstId, std::optional<int32_t> value);
void fillScroll(ui::Dialog& d, int firstId, std::optional<int32_t> value);
// The index of the first checked of the three, or nothing.
std::optional<int32_t> checkedAlignment(const ui::Dialog& d, int firstId);
// Last, middle, first button (looked for in that order) give -1, 0, +1.
std::optional<int32_t> checkedScroll(const ui::Dialog& d, int firstId);
// A 0xRRGGBB colour into three edits, and back (each clamped to 0..255).
void fillColour(ui::Dialog& d, int redId, std::optional<int32_t> colour);
int32_t readColour(const ui::Dialog& d, int redId);
void fillInt(ui::Dialog& d, int id, std::optional<int32_t> value);
void fillFloat(ui::Dialog& d, int id, std::optional<double> value);

}  // namespace page

}  // namespace vorna::effects
