/*
 * Drives one effect object through IDispatch, IDXEffect and IDXTransform. create or attach must
 * first obtain all three interfaces. After that, properties are listed from the dispatch type info
 * and set from text or a property bag. The transform is then set up on one input and one output
 * surface and executed. Names may be short aliases, prog IDs or prog IDs ending in .1, and case is
 * ignored. Failures return HRESULTs, with text in optional out-parameters.
 */
#include "host/effect_client.h"

#include <cctype>
#include <filesystem>

#include "effects/common/EffectInterfaces.h"
#include "platform/com/Activation.h"
#include "platform/com/Bstr.h"
#include "platform/com/NumberText.h"
#include "platform/com/Utf.h"
#include "platform/com/Variant.h"

namespace vorna::host {

namespace {

// The lengths must match first. Each byte goes to tolower as unsigned char, because a negative
// char there is undefined behaviour.
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

using Alias = EffectAlias;
// Each entry holds an alias, the prog ID it stands for, the module base name that modulePathFor
// uses, and a description. text and image share one module.
const Alias kAliases[] = {
    {"text", effects::kInklineEffectProgId, "inkline", "caption text over the video"},
    {"image", effects::kImageOutEffectProgId, "inkline", "picture over the video"},
    {"film", effects::kFlashEffectProgId, "flash", "film looks over the video (flash, tints, old movie, zoom...)"},
};

const Alias* findAlias(std::string_view name) {
  for (const auto& a : kAliases) {
    // An entry matches by its alias, its prog ID, or its prog ID with .1 appended, all ignoring
    // case. The first match wins.
    if (equalNoCase(a.alias, name) || equalNoCase(a.progId, name) || equalNoCase(std::string(a.progId) + ".1", name)) {
      return &a;
    }
  }
  return nullptr;
}

}  // namespace

std::span<const EffectAlias> EffectClient::aliases() { return kAliases; }

std::string EffectClient::aliasOf(std::string_view name) {
  const Alias* a = findAlias(name);
  return a ? a->alias : std::string();
}

std::string EffectClient::progIdOf(std::string_view name) {
  const Alias* a = findAlias(name);
  // Only an alias is rewritten. A prog ID, a versioned prog ID or an unknown name comes back
  // exactly as given.
  return a && equalNoCase(a->alias, name) ? a->progId : std::string(name);
}

std::string EffectClient::modulePathFor(std::string_view name, const std::string& programPath) {
  const Alias* a = findAlias(name);
  if (!a) return {};
  const std::filesystem::path bin = std::filesystem::path(programPath).parent_path();
  // The module is looked for in lib, next to the program's directory. For example, a program at
  // /opt/v/bin/vorna asked for film gives /opt/v/lib/libflash.so.
  return (bin.parent_path() / "lib" / (std::string("lib") + a->module + ".so")).string();
}

bool EffectClient::create(std::string_view name, const std::string& registryFile, const std::string& programPath,
                          std::string* error, bool* unregistered) {
  if (unregistered) *unregistered = false;
  const std::string progId = progIdOf(name);
  std::string why;
  HRESULT hr = com::createInstance(progId, nullptr, IDispatch::iid, dispatch_.outVoid(), registryFile, &why);
  // Both codes count as unregistered. The registration hint is added only for aliases, because
  // modulePathFor returns nothing for other names.
  if (hr == CLASS_E_CLASSNOTAVAILABLE || hr == REGDB_E_CLASSNOTREG) {
    const std::string module = modulePathFor(name, programPath);
    if (unregistered) *unregistered = true;
    *error = "effect " + std::string(name) + " is not registered in " + registryFile;
    if (!module.empty()) *error += "; register it with: vorna --registry " + registryFile + " register " + module;
    return false;
  }
  if (FAILED(hr)) {
    *error = why.empty() ? std::string("cannot create effect ") + std::string(name) + ": " + hresultName(hr) : why;
    return false;
  }
  // attach begins by resetting dispatch_, so the new object is moved out of it first. Otherwise
  // that reset would drop the only reference before the object is queried.
  com::ComPtr<IDispatch> made = std::move(dispatch_);
  if (!attach(made.get())) {
    *error = std::string(name) + " is not an effect (it has no IDXEffect or IDXTransform)";
    return false;
  }
  return true;
}

bool EffectClient::attach(IUnknown* object) {
  dispatch_.reset();
  effect_.reset();
  transform_.reset();
  if (!object) return false;
  object->QueryInterface(IDispatch::iid, dispatch_.outVoid());
  object->QueryInterface(IDXEffect::iid, effect_.outVoid());
  object->QueryInterface(IDXTransform::iid, transform_.outVoid());
  // All three interfaces are required. If any one is missing, all are released, so the client
  // never holds a partial set.
  if (!dispatch_ || !effect_ || !transform_) {
    dispatch_.reset();
    effect_.reset();
    transform_.reset();
    return false;
  }
  return true;
}

namespace {

// An error log keeping the first name it is told.
class FirstNameLog final : public com::CUnknown, public IErrorLog {
 public:
  FirstNameLog() : CUnknown(nullptr) {}
  VORNA_DELEGATING_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IErrorLog::iid) return com::getInterface(static_cast<IErrorLog*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(riid, out);
  }
  HRESULT AddError(LPCOLESTR name, EXCEPINFO*) override {
    // Only the first non-null name is kept. A name that fails UTF-16 conversion leaves first
    // empty, so a later name can still take its place.
    if (first.empty() && name) first = com::utf16ToUtf8(std::u16string_view(name)).value_or("");
    return S_OK;
  }
  std::string first;
};

}  // namespace

HRESULT EffectClient::loadBag(const std::vector<std::pair<std::string, com::Variant>>& entries, std::string* refused) {
  if (refused) refused->clear();
  com::ComPtr<IPersistPropertyBag> persist;
  if (!dispatch_ || FAILED(dispatch_->QueryInterface(IPersistPropertyBag::iid, persist.outVoid()))) {
    return E_NOINTERFACE;
  }
  com::MemoryPropertyBag* bag = com::createMemoryBag();
  if (!bag) return E_OUTOFMEMORY;
  for (const auto& [name, value] : entries) {
    auto wide = com::utf8ToUtf16(name);
    // Names that cannot be converted to UTF-16 are skipped without an error.
    if (wide) bag->set(*wide, value);
  }
  // The log is allocated with nothrow, so a failure becomes E_OUTOFMEMORY, and the bag is released
  // on that path too.
  auto* log = new (std::nothrow) FirstNameLog;
  if (!log) {
    bag->Release();
    return E_OUTOFMEMORY;
  }
  // The log is held across Load. first is read before the release, because the release may destroy
  // the log.
  log->NonDelegatingAddRef();
  const HRESULT hr = persist->Load(bag, log);
  // refused was cleared on entry, so it stays empty when Load succeeds.
  if (FAILED(hr) && refused) *refused = log->first;
  log->NonDelegatingRelease();
  bag->Release();
  return hr;
}

HRESULT EffectClient::parseText(const EffectMember& m, std::string_view text, com::Variant* value, std::string* error) {
  const std::string accepts = m.accepts.empty() ? std::string() : " (accepts " + m.accepts + ")";
  // VT_I4 and VT_INT both parse as 32-bit integers, and the variant keeps the member's own type.
  // VT_R4 parses as a float. Every other type is sent as text.
  if (m.type == VT_I4 || m.type == VT_INT) {
    int32_t v = 0;
    if (com::parseInteger32(text, &v) != com::NumberText::Ok) {
      if (error) *error = m.name + ": \"" + std::string(text) + "\" is not an integer" + accepts;
      return DISP_E_TYPEMISMATCH;
    }
    *value = m.type == VT_INT ? com::Variant::integer(v) : com::Variant::i4(v);
  } else if (m.type == VT_R4) {
    float v = 0;
    if (com::parseFloat(text, &v) != com::NumberText::Ok) {
      if (error) *error = m.name + ": \"" + std::string(text) + "\" is not a number" + accepts;
      return DISP_E_TYPEMISMATCH;
    }
    *value = com::Variant::r4(v);
  } else {
    *value = com::Variant::utf8(text);
    // A type other than VT_BSTR marks text that failed UTF-8 conversion.
    if (value->type() != VT_BSTR) {
      if (error) *error = m.name + ": the text is not valid UTF-8";
      return DISP_E_TYPEMISMATCH;
    }
  }
  return S_OK;
}

HRESULT EffectClient::putText(std::string_view name, std::string_view text, std::string* error) {
  // Members are described afresh on each call. The first name that matches without regard to case
  // is used.
  for (const EffectMember& m : describe()) {
    if (!equalNoCase(m.name, name)) continue;
    if (!m.canPut) {
      if (error) *error = "property " + m.name + " is read-only";
      return DISP_E_MEMBERNOTFOUND;
    }
    com::Variant value;
    HRESULT hr = parseText(m, text, &value, error);
    if (FAILED(hr)) return hr;
    hr = com::dispatchPut(dispatch_.get(), m.dispid, *value);
    if (FAILED(hr) && error) {
      *error = m.name + ": value " + std::string(text) + " refused";
      if (!m.accepts.empty()) *error += " (accepts " + m.accepts + ")";
    }
    return hr;
  }
  if (error) *error = "unknown property \"" + std::string(name) + "\"";
  return DISP_E_UNKNOWNNAME;
}

HRESULT EffectClient::setProgress(float progress) { return effect_ ? effect_->put_Progress(progress) : E_POINTER; }

HRESULT EffectClient::setup(const dxt::ConstSurface& input, const dxt::Surface& output) {
  if (!transform_) return E_POINTER;
  const HRESULT hr = transform_->Setup(&input, 1, &output, 1, 0);
  // The surfaces are kept only when Setup succeeds, so a failed call leaves the previous pair in
  // place.
  if (SUCCEEDED(hr)) {
    input_ = input;
    output_ = output;
  }
  return hr;
}

HRESULT EffectClient::execute(std::string* reason) {
  if (reason) reason->clear();
  if (!transform_) return E_POINTER;
  const HRESULT hr = transform_->Execute(nullptr, nullptr, nullptr);
  if (FAILED(hr) && reason) {
    com::ComPtr<IDXTransformError> why;
    // The reason comes from IDXTransformError when the object offers it; otherwise it stays empty.
    if (SUCCEEDED(transform_->QueryInterface(IDXTransformError::iid, why.outVoid()))) {
      com::Bstr text;
      if (SUCCEEDED(why->GetLastErrorDescription(text.out()))) *reason = com::utf16ToUtf8(text.view()).value_or("");
    }
  }
  return hr;
}

std::vector<EffectMember> EffectClient::describe() const {
  std::vector<EffectMember> list;
  if (!dispatch_) return list;
  com::ComPtr<ITypeInfo> info;
  if (FAILED(dispatch_->GetTypeInfo(0, 0, info.out()))) return list;
  UINT count = 0;
  if (FAILED(info->GetMemberCount(&count))) return list;
  auto text = [](BSTR b) { return b ? com::utf16ToUtf8(com::bstrView(b)).value_or("") : std::string(); };
  for (UINT i = 0; i < count; ++i) {
    MEMBERDESC d{};
    if (FAILED(info->GetMember(i, &d))) continue;
    EffectMember m;
    m.name = d.name ? com::utf16ToUtf8(com::bstrView(d.name)).value_or("?") : "?";
    m.dispid = d.dispid;
    m.type = d.vt;
    m.canGet = d.canGet;
    m.canPut = d.canPut;
    m.help = text(d.help);
    m.bagName = text(d.bagName);
    m.accepts = text(d.accepts);
    m.hexadecimal = d.hexadecimal;
    // These strings are owned here. They are freed once copied, whether or not the member is kept.
    for (BSTR b : {d.name, d.help, d.bagName, d.accepts}) SysFreeString(b);
    // Dispids from DISPID_DXE_CAPABILITIES to DISPID_DXE_DURATION are left out, so putText cannot
    // reach them by name either.
    if (m.dispid >= DISPID_DXE_CAPABILITIES && m.dispid <= DISPID_DXE_DURATION) continue;
    list.push_back(std::move(m));
  }
  return list;
}

std::vector<EffectMember> EffectClient::members() {
  std::vector<EffectMember> list = describe();
  for (EffectMember& m : list) {
    com::Variant v;
    const bool read = m.canGet && SUCCEEDED(com::dispatchGet(dispatch_.get(), m.dispid, v.get()));
    // Built whole, not assigned from a literal: GCC 12 warns falsely (-Wrestrict) about that at -O3.
    m.value = read ? com::variantText(*v) : std::string(1, '-');
  }
  return list;
}

}  // namespace vorna::host
