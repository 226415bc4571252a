#include "platform/dshow/FilterSetup.h"

#include <cstdio>

namespace vorna::dshow {

using vorna::com::ScriptKey;

// Builds two registry roots for one filter. The CLSID root holds the class key, with its name,
// merit, the extra values, InprocServer32 and one Pins subtree. The Filter root lists the filter
// by its GUID. For each pin, the key records its flags and connection target, and under Types each
// media type gets a key named by its major type, holding its subtype as a value name with an empty
// value.
vorna::com::RegScript filterScript(const FilterSetup& setup, const std::string& modulePath, const char* threadingModel,
                                   std::span<const std::pair<const char*, const char*>> extraValues) {
  const std::string clsid = vorna::com::formatGuid(setup.clsid);
  char merit[16];
  // The merit is written as eight hex digits, so 0x200000 becomes "0x00200000".
  std::snprintf(merit, sizeof merit, "0x%08X", setup.merit);

  ScriptKey cls{clsid, setup.name, {{"Merit", merit}}, {}, true, false};
  // The extra values follow Merit on the class key in the order they are given.
  for (const auto& [name, value] : extraValues) cls.values.emplace_back(name, value);
  cls.subkeys.push_back(
      ScriptKey{"InprocServer32", modulePath, {{"ThreadingModel", threadingModel}}, {}, false, false});

  ScriptKey pins{"Pins", std::nullopt, {}, {}, false, false};
  for (const FilterPinSetup& p : setup.pins) {
    ScriptKey pin{p.name,
                  std::nullopt,
                  {{"Rendered", p.rendered ? "1" : "0"},
                   {"Output", p.output ? "1" : "0"},
                   {"ZeroInstances", p.zeroInstances ? "1" : "0"},
                   {"Many", p.many ? "1" : "0"},
                   {"ConnectsToFilter", vorna::com::formatGuid(p.connectsToFilter)},
                   {"ConnectsToPin", p.connectsToPin ? p.connectsToPin : ""}},
                  {},
                  false,
                  false};
    ScriptKey types{"Types", std::nullopt, {}, {}, false, false};
    for (const FilterMediaType& t : p.mediaTypes) {
      ScriptKey major{vorna::com::formatGuid(t.majorType),
                      std::nullopt,
                      {{vorna::com::formatGuid(t.subType), ""}},
                      {},
                      false,
                      false};
      types.subkeys.push_back(std::move(major));
    }
    pin.subkeys.push_back(std::move(types));
    pins.subkeys.push_back(std::move(pin));
  }
  cls.subkeys.push_back(std::move(pins));

  ScriptKey clsidRoot{"CLSID", std::nullopt, {}, {std::move(cls)}, false, true};
  ScriptKey filterEntry{clsid, setup.name, {}, {}, false, false};
  ScriptKey filterRoot{"Filter", std::nullopt, {}, {std::move(filterEntry)}, false, true};
  // The CLSID root comes first in the script and the Filter root second.
  return {std::move(clsidRoot), std::move(filterRoot)};
}

}  // namespace vorna::dshow
