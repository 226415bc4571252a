// Module sonvex: the music analyser filter, its class factory and its
// registration.
#include "analysis/music/MusicAnalyserFilter.h"
#include "platform/com/Module.h"

namespace {

// Used both as the class name in the class table and as the filter name in the registration
// script.
constexpr const char* kFilterName = "vorna Music Analyser";

// Registration callback for the class: builds the analyser script from its clsid, the filter name,
// a description, the audio media type and the module path.
vorna::com::RegScript script(const vorna::com::ModuleClass& cls, const std::string& modulePath) {
  return vorna::analysis::analyserScript(cls.clsid, kFilterName, "vorna Music Analyser Filter", MEDIATYPE_Audio,
                                         modulePath);
}

// The module's only class: the music analyser clsid, instances made by createAnalyser for
// CMusicAnalyser, and COM threading model "Both".
const vorna::com::ModuleClass kClasses[] = {{vorna::analysis::kMusicAnalyserClsid,
                                             kFilterName,
                                             nullptr,
                                             nullptr,
                                             "Both",
                                             &vorna::analysis::createAnalyser<CMusicAnalyser>,
                                             true,
                                             {},
                                             &script}};
// Module description built over the one-entry class table.
const vorna::com::ModuleInfo kModule{kClasses, nullptr, false};

}  // namespace

VORNA_COM_MODULE(kModule)
