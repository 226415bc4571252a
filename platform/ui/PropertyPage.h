// The property-page protocol: a page edits the settings of a set of objects
// inside a frame (its site), which shows the page's dialog and asks it to
// apply. Declared in the order of the platform's interfaces.
#pragma once

#include <cstdint>

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"
#include "platform/ui/Dialog.h"

using BOOL = int32_t;
using DWORD = uint32_t;
using LCID = uint32_t;
using UINT = uint32_t;

// Status a page reports to its site.
constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

// What a page tells its frame about itself. The three strings are the
// caller's to free with CoTaskMemFree (null when absent).
struct PROPPAGEINFO {
  uint32_t cb;  // sizeof(PROPPAGEINFO)
  LPOLESTR pszTitle;
  vorna::ui::SIZE size;  // in pixels
  LPOLESTR pszDocString;
  LPOLESTR pszHelpFile;
  DWORD dwHelpContext;
};

struct IPropertyPageSite : IUnknown {
  static constexpr IID iid = vorna::com::guid("{B196B28C-BAB4-101A-B69C-00AA00341D07}");
  virtual HRESULT OnStatusChange(DWORD flags) = 0;
  virtual HRESULT GetLocaleID(LCID* locale) = 0;
  virtual HRESULT GetPageContainer(IUnknown** container) = 0;
  virtual HRESULT TranslateAccelerator(vorna::ui::MSG* msg) = 0;
};

struct IPropertyPage : IUnknown {
  static constexpr IID iid = vorna::com::guid("{B196B28D-BAB4-101A-B69C-00AA00341D07}");
  virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  virtual HRESULT Activate(vorna::ui::HWND parent, const vorna::ui::RECT* rect, BOOL modal) = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
  virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
  virtual HRESULT Show(UINT cmdShow) = 0;
  virtual HRESULT Move(const vorna::ui::RECT* rect) = 0;
  virtual HRESULT IsPageDirty() = 0;
  virtual HRESULT Apply() = 0;
  virtual HRESULT Help(LPCOLESTR helpDir) = 0;
  virtual HRESULT TranslateAccelerator(vorna::ui::MSG* msg) = 0;
};

// Show's commands.
constexpr UINT SW_HIDE = 0;
constexpr UINT SW_SHOWNORMAL = 1;
constexpr UINT SW_SHOW = 5;
