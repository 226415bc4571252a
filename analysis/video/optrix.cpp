// Module optrix: the video analyser filter, its class factory and its
// registration.
#include "analysis/video/VideoAnalyserFilter.h"
#include "platform/com/Module.h"

namespace {

constexpr const char* kFilterName = "vorna Video Analyser";

// Builds the registration script for a class from the shared analyser helper, with the filter
// name, a longer filter description and the video major type; modulePath is passed through
// unchanged.
vorna::com::RegScript script(const vorna::com::ModuleClass& cls, const std::string& modulePath) {
  return vorna::analysis::analyserScript(cls.clsid, kFilterName, "vorna Video Analyser Filter", MEDIATYPE_Video,
                                         modulePath);
}

// This is the module's single class; its instances come from createAnalyser for CVideoAnalyser,
// and its registration script comes from script above.
const vorna::com::ModuleClass kClasses[] = {{vorna::analysis::kVideoAnalyserClsid,
                                             kFilterName,
                                             nullptr,
                                             nullptr,
                                             "Both",
                                             &vorna::analysis::createAnalyser<CVideoAnalyser>,
                                             true,
                                             {},
                                             &script}};
const vorna::com::ModuleInfo kModule{kClasses, nullptr, false};

}  // namespace

// Exports kModule, with its one class, through the module macro.
VORNA_COM_MODULE(kModule)
