// The host's side of an effect module: an effect object made by alias or
// ProgID through the registry, reached only through IDispatch,
// IPersistPropertyBag, IDXEffect and IDXTransform.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/PropertyBag.h"
#include "platform/dxt/Surface.h"
#include "platform/dxt/Transform.h"

namespace vorna::host {

// What the type information says of one property.
struct EffectMember {
  std::string name;
  DISPID dispid = 0;
  VARTYPE type = VT_EMPTY;
  bool canGet = false;
  bool canPut = false;
  std::string help;
  std::string bagName;       // persisted name; empty when the property is not persisted
  std::string accepts;       // the accepted values in words ("0 to 16"); empty when not said
  bool hexadecimal = false;  // integer values are written in hexadecimal (colours)
  std::string value;         // the current value as text ("-" when it cannot be read)
};

// An effect the host knows by a short name.
struct EffectAlias {
  const char* alias;    // "film"
  const char* progId;   // "DXImageTransform.Vorna.DXTFlashEffect"
  const char* module;   // "flash": lib/libflash.so beside the program
  const char* summary;  // one line for listings
};

class EffectClient {
 public:
  // The ProgID an alias stands for ("film", "text", "image"), else name as it stands.
  static std::string progIdOf(std::string_view name);
  // The alias of an alias or of one of our ProgIDs (any case, with or
  // without the version); empty for other names.
  static std::string aliasOf(std::string_view name);
  // Every alias, in listing order.
  static std::span<const EffectAlias> aliases();
  // The module file holding an alias's or ProgID's class, beside the program
  // (lib/lib<module>.so); empty when the name is none of ours.
  static std::string modulePathFor(std::string_view name, const std::string& programPath);

  // Makes the effect through the registry file. On failure false, with
  // *error one line; when the class is not registered the line names the
  // command that registers its module, and *unregistered (when given) is set.
  bool create(std::string_view name, const std::string& registryFile, const std::string& programPath,
              std::string* error, bool* unregistered = nullptr);
  // Drives an effect object the caller already holds (made in this process,
  // say); false, holding nothing, when it lacks IDispatch, IDXEffect or
  // IDXTransform.
  bool attach(IUnknown* object);

  // Loads "Persisted Name" = value pairs through IPersistPropertyBag. On
  // E_FAIL *refused is the entry the effect refused ("" when it named none).
  // (applyBag reads a bag file's text into such values.)
  HRESULT loadBag(const std::vector<std::pair<std::string, com::Variant>>& entries, std::string* refused);
  // A property's value from its text, as putText reads it; on failure
  // DISP_E_TYPEMISMATCH and *error naming the property, the text and what it
  // accepts.
  static HRESULT parseText(const EffectMember& member, std::string_view text, com::Variant* value, std::string* error);
  // Puts a property by name from its text (integers decimal or 0x
  // hexadecimal, floats decimal, strings as they stand) through IDispatch.
  HRESULT putText(std::string_view name, std::string_view text, std::string* error);
  HRESULT setProgress(float progress);
  // Binds the frames (same size) and renders one; on failure *reason holds
  // what the effect said beyond the status ("" when nothing).
  HRESULT setup(const dxt::ConstSurface& input, const dxt::Surface& output);
  HRESULT execute(std::string* reason);
  // The effect's own properties (IDXEffect's members left out), from its
  // type information, in dispatch-id order; members() adds current values.
  std::vector<EffectMember> describe() const;
  std::vector<EffectMember> members();
  // The effect object itself (null before create).
  IDispatch* dispatch() const { return dispatch_.get(); }

 private:
  com::ComPtr<IDispatch> dispatch_;
  com::ComPtr<IDXEffect> effect_;
  com::ComPtr<IDXTransform> transform_;
  dxt::ConstSurface input_;
  dxt::Surface output_;
};

}  // namespace vorna::host
