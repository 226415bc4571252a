// A frame that hosts one property page: it is the page's site, gives the
// page a parent window, and offers what a frame's buttons do (Apply, close).
// Hosts and tests drive the page's dialog through dialog().
#pragma once

#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/ui/PropertyPage.h"

namespace vorna::ui {

class PropertyFrame {
 public:
  PropertyFrame();
  ~PropertyFrame();
  PropertyFrame(const PropertyFrame&) = delete;
  PropertyFrame& operator=(const PropertyFrame&) = delete;

  // Gives the page this frame as site and the objects, asks for its info,
  // activates it in the frame's window at its size and shows it. The first
  // failing status is returned (the page is then closed again).
  HRESULT open(IPropertyPage* page, std::vector<IUnknown*> objects);
  // Deactivates the page and lets it go (site and objects released first).
  void close();

  IPropertyPage* page() const { return page_.get(); }
  // The page's dialog: the frame window's child; null when the page shows none.
  Dialog* dialog() const;
  const PROPPAGEINFO& info() const { return info_; }
  std::u16string title() const { return title_; }

  // The frame's Apply button, enabled while the page says it is dirty.
  bool applyEnabled() const;
  HRESULT apply();

  // Every status the page reported through the site, in order.
  const std::vector<DWORD>& statusChanges() const;

 private:
  class Site;
  Window window_;
  Site* site_;  // one reference held
  com::ComPtr<IPropertyPage> page_;
  PROPPAGEINFO info_{};
  std::u16string title_;
};

}  // namespace vorna::ui
