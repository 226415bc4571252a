// libinkline: the text overlay (DXTInklineEffect) and the picture overlay
// (DXTImageOutEffect) with their property page classes.
#include "effects/common/EffectFrame.h"
#include "effects/common/EffectInterfaces.h"
#include "effects/overlay/CDXTImageOut.h"
#include "effects/overlay/CDXTInkline.h"
#include "effects/overlay/OverlayPropPages.h"
#include "platform/com/Module.h"

namespace {

using namespace vorna::effects;
using vorna::com::ModuleClass;
using vorna::com::TypeLibInfo;
using vorna::com::TypeLibInterface;

// Binds the text overlay's class id, interface id and name, property page class id, property table
// and factory into one effect type; the two creation functions below build their objects from
// these types.
const EffectType kInklineType{EffectClass{kInklineEffectClsid, kIDXTInklineEffectIid, "IDXTInklineEffect",
                                          kInklinePropPageClsid, &CDXTInkline::propertyTable, &CDXTInkline::create}};
const EffectType kImageOutType{EffectClass{kImageOutEffectClsid, kIDXTImageOutEffectIid, "IDXTImageOutEffect",
                                           kImageOutPropPageClsid, &CDXTImageOut::propertyTable,
                                           &CDXTImageOut::create}};

// Passes the outer object and requested interface through unchanged, so aggregation and the
// interface query are handled by createEffectObject.
HRESULT createInkline(IUnknown* outer, REFIID riid, void** out) {
  return createEffectObject(kInklineType, outer, riid, out);
}
HRESULT createImageOut(IUnknown* outer, REFIID riid, void** out) {
  return createEffectObject(kImageOutType, outer, riid, out);
}

// Both effect classes register under this category list; the property page rows pass an empty list
// instead.
constexpr CATID kEffectCategories[] = {kImageTransformCategory};

// Each row gives class id, name, versioned ProgID, ProgID, threading model, factory, a flag,
// categories and a null final field; effects use "Both" while property pages use "Apartment".
const ModuleClass kClasses[] = {
    {kInklineEffectClsid, "DXTInklineEffect", "DXImageTransform.Vorna.DXTInklineEffect.1", kInklineEffectProgId, "Both",
     createInkline, true, kEffectCategories, nullptr},
    {kInklinePropPageClsid,
     "DXTInklinePropPage",
     "DXImageTransform.Vorna.DXTInklinePropPage.1",
     "DXImageTransform.Vorna.DXTInklinePropPage",
     "Apartment",
     CDXTInklinePropPage::create,
     true,
     {},
     nullptr},
    {kImageOutEffectClsid, "DXTImageOutEffect", "DXImageTransform.Vorna.DXTImageOutEffect.1", kImageOutEffectProgId,
     "Both", createImageOut, true, kEffectCategories, nullptr},
    {kImageOutPropPageClsid,
     "DXTImageOutPropPage",
     "DXImageTransform.Vorna.DXTImageOutPropPage.1",
     "DXImageTransform.Vorna.DXTImageOutPropPage",
     "Apartment",
     CDXTImageOutPropPage::create,
     true,
     {},
     nullptr},
};

// The interfaces the type library describes: both effect interfaces plus the shared effect
// interface.
constexpr TypeLibInterface kInterfaces[] = {
    {kIDXTInklineEffectIid, "IDXTInklineEffect"},
    {kIDXTImageOutEffectIid, "IDXTImageOutEffect"},
    {kIDXEffectIid, "IDXEffect"},
};
const TypeLibInfo kTypeLib{kInklineLibid, 1, 0, 0x409, "INKLINELib", "Inkline 1.0 Type Library", kInterfaces};
// Ties the class table and type library together as the one module description handed to the macro
// below.
const vorna::com::ModuleInfo kModule{kClasses, &kTypeLib, true};

}  // namespace

VORNA_COM_MODULE(kModule)
