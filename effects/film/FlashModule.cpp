// libflash: the film effect (DXTFlashEffect) and its property page class.
#include "effects/common/EffectFrame.h"
#include "effects/common/EffectInterfaces.h"
#include "effects/film/FilmEffect.h"
#include "effects/film/FlashPropPage.h"
#include "platform/com/Module.h"

namespace {

using namespace vorna::effects;
using vorna::com::ModuleClass;
using vorna::com::TypeLibInfo;
using vorna::com::TypeLibInterface;

// The integer properties the type library declares as INT; FlashColor is I4.
constexpr const char* kIntRows[] = {"EffectType", "SepiaGray", "MaxWormsInOneFrame", "FramesPerLine", "ExpLinearFlag"};

// Describes the effect class to the shared effect code: class and interface ids, interface name,
// property page class, property table, factory and the INT-typed property names in kIntRows.
// createFlash hands this record to createEffectObject for every instance.
const EffectType kFlashType{EffectClass{kFlashEffectClsid, kIDXTFlashEffectIid, "IDXTFlashEffect", kFlashPropPageClsid,
                                        &vorna::film::CDXTFlashEffect::propertyTable, &vorna::film::createFilmEffect,
                                        kIntRows, true}};

// Factory named in the first kClasses entry; it passes the outer unknown, requested interface and
// output pointer straight to createEffectObject with kFlashType.
HRESULT createFlash(IUnknown* outer, REFIID riid, void** out) {
  return createEffectObject(kFlashType, outer, riid, out);
}

constexpr CATID kEffectCategories[] = {kImageTransformCategory};

// Two registered classes: the effect, threading model "Both", in the image transform category; and
// its property page, "Apartment", with no categories.
const ModuleClass kClasses[] = {
    {kFlashEffectClsid, "DXTFlashEffect", "DXImageTransform.Vorna.DXTFlashEffect.1", kFlashEffectProgId, "Both",
     createFlash, true, kEffectCategories, nullptr},
    {kFlashPropPageClsid,
     "DXTFlashPropPage",
     "DXImageTransform.Vorna.DXTFlashPropPage.1",
     "DXImageTransform.Vorna.DXTFlashPropPage",
     "Apartment",
     CDXTFlashPropPage::create,
     true,
     {},
     nullptr},
};

constexpr TypeLibInterface kInterfaces[] = {
    {kIDXTFlashEffectIid, "IDXTFlashEffect"},
    {kIDXEffectIid, "IDXEffect"},
};
// Type library version 1.0 for locale 0x409, describing the two interfaces in kInterfaces.
const TypeLibInfo kTypeLib{kFlashLibid, 1, 0, 0x409, "FLASHLib", "Flash 1.0 Type Library", kInterfaces};
const vorna::com::ModuleInfo kModule{kClasses, &kTypeLib, true};

}  // namespace

VORNA_COM_MODULE(kModule)
