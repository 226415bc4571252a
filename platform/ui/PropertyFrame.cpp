/*
 * Hosts one property page: open hands it an internal site, the objects and a frame window, and
 * close undoes that in reverse. The Site only records the status flags the page reports; the frame
 * holds one reference to it for its whole life.
 */
#include "platform/ui/PropertyFrame.h"

#include "platform/com/TaskMemory.h"

namespace vorna::ui {

using com::CUnknown;

class PropertyFrame::Site final : public CUnknown, public IPropertyPageSite {
 public:
  Site() : CUnknown(nullptr) {}
  VORNA_DELEGATING_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IPropertyPageSite::iid) return com::getInterface(static_cast<IPropertyPageSite*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(riid, out);
  }

  // Flags accumulate across every page the frame opens; nothing clears them.
  HRESULT OnStatusChange(DWORD flags) override {
    changes.push_back(flags);
    return S_OK;
  }
  HRESULT GetLocaleID(LCID* locale) override {
    if (!locale) return E_POINTER;
    *locale = 0x409;
    return S_OK;
  }
  HRESULT GetPageContainer(IUnknown** container) override {
    if (container) *container = nullptr;
    return E_NOTIMPL;
  }
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

  std::vector<DWORD> changes;
};

// Released in the destructor, after close has detached any page from the site.
PropertyFrame::PropertyFrame() : site_(new Site) { site_->NonDelegatingAddRef(); }

PropertyFrame::~PropertyFrame() {
  close();
  site_->NonDelegatingRelease();
}

HRESULT PropertyFrame::open(IPropertyPage* page, std::vector<IUnknown*> objects) {
  // Any open page is closed first, so at most one page is hosted.
  close();
  if (!page) return E_POINTER;
  page->AddRef();
  page_ = com::ComPtr<IPropertyPage>(page);
  HRESULT hr = page->SetPageSite(site_);
  if (FAILED(hr)) {
    // The page serves another frame: leave it as it is.
    page_.reset();
    return hr;
  }
  if (SUCCEEDED(hr)) hr = page->SetObjects(static_cast<ULONG>(objects.size()), objects.data());
  if (SUCCEEDED(hr)) {
    // Starting from nulls lets close free only strings the page filled in.
    info_ = PROPPAGEINFO{sizeof(PROPPAGEINFO), nullptr, {0, 0}, nullptr, nullptr, 0};
    hr = page->GetPageInfo(&info_);
    if (SUCCEEDED(hr)) {
      title_ = info_.pszTitle ? std::u16string(info_.pszTitle) : std::u16string();
      window_.move(RECT{0, 0, info_.size.cx, info_.size.cy});
      const RECT r{0, 0, info_.size.cx, info_.size.cy};
      hr = page->Activate(&window_, &r, 0);
    }
  }
  if (SUCCEEDED(hr)) hr = page->Show(SW_SHOW);
  // A failure after the site was accepted goes through close, which undoes the setup.
  if (FAILED(hr)) close();
  return hr;
}

void PropertyFrame::close() {
  if (page_) {
    page_->Deactivate();
    page_->SetObjects(0, nullptr);
    page_->SetPageSite(nullptr);
    page_.reset();
  }
  CoTaskMemFree(info_.pszTitle);
  CoTaskMemFree(info_.pszDocString);
  CoTaskMemFree(info_.pszHelpFile);
  // Zeroing after freeing keeps a second close from freeing the strings again.
  info_ = PROPPAGEINFO{};
}

Dialog* PropertyFrame::dialog() const {
  for (Window* w : window_.children())
    if (auto* d = dynamic_cast<Dialog*>(w)) return d;
  return nullptr;
}

// Only S_OK counts as dirty; S_FALSE or an error leaves Apply disabled.
bool PropertyFrame::applyEnabled() const { return page_ && page_->IsPageDirty() == S_OK; }

HRESULT PropertyFrame::apply() { return page_ ? page_->Apply() : E_UNEXPECTED; }

const std::vector<DWORD>& PropertyFrame::statusChanges() const { return site_->changes; }

}  // namespace vorna::ui
