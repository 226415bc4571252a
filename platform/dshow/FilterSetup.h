// What a filter module registers about its filter besides its class: the
// data the graph builder reads to pick and connect filters (merit, pins and
// their media types), as registry keys under the class key:
//
//   CLSID\{clsid}                     @="filter name"  "Merit"="0x00200000"
//   CLSID\{clsid}\Pins\Input          "Rendered"="0" "Output"="0" "ZeroInstances"="0" "Many"="0"
//                                     "ConnectsToFilter"="{000...}" "ConnectsToPin"="Output"
//   CLSID\{clsid}\Pins\Input\Types\{major}  "{subtype}"=""  (one value per subtype)
//   Filter\{clsid}                    @="filter name"  (the list of registered filters)
//
// The class key is rewritten from scratch and removed with everything below
// it on unregistration; "Filter" and "CLSID" themselves stay.
#pragma once

#include <span>
#include <string>

#include "platform/com/Module.h"

struct FilterMediaType {
  GUID majorType;
  GUID subType;
};

struct FilterPinSetup {
  const char* name;
  bool rendered;
  bool output;
  bool zeroInstances;
  bool many;
  CLSID connectsToFilter;
  const char* connectsToPin;
  std::span<const FilterMediaType> mediaTypes;
};

struct FilterSetup {
  CLSID clsid;
  const char* name;
  uint32_t merit;
  std::span<const FilterPinSetup> pins;
};

namespace vorna::dshow {

// The registration script of a filter class: the in-process server keys
// (module path, threading model) and the filter data above. `extraValues`
// go on the class key (our stand-in for what a Windows module keeps in its
// version resource).
vorna::com::RegScript filterScript(const FilterSetup& setup, const std::string& modulePath, const char* threadingModel,
                                   std::span<const std::pair<const char*, const char*>> extraValues = {});

}  // namespace vorna::dshow
