#include "host/effect_list.h"

#include <memory>
#include <string>

#include "host/effects_catalog.h"

namespace vorna::host {

namespace {

const char* typeName(effects::PropType type) {
  switch (type) {
    case effects::PropType::Int: return "int";
    case effects::PropType::Float: return "float";
    case effects::PropType::String: return "string";
  }
  return "?";
}

}  // namespace

void listEffects(std::FILE* out) {
  auto catalog = effectCatalog();
  if (catalog.empty()) {
    std::fprintf(out, "no effects are built in\n");
    return;
  }
  for (const auto& info : catalog) {
    std::fprintf(out, "%s  %s\n  %s\n", info.alias, info.progId, info.summary);
    std::unique_ptr<effects::FrameEffect> effect = info.create();
    if (!effect) {
      std::fprintf(out, "  (cannot be created)\n\n");
      continue;
    }
    const effects::PropertyTable table = effect->properties();
    std::fprintf(out, "  %-22s %-6s %-8s %-22s %-28s %s\n", "PROPERTY", "TYPE", "VALUE", "ACCEPTS", "BAG NAME", "HELP");
    for (const auto& row : table) {
      std::string value = "-";
      effects::PropValue v;
      if (row.readable && SUCCEEDED(effect->getProperty(row, &v))) {
        value = effects::formatValue(v);
        if (row.type == effects::PropType::String) {
          std::string shown = "\"";
          for (char c : value)
            shown += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
          value = shown + "\"";
        }
      }
      std::string bag = row.bagName ? std::string("\"") + row.bagName + "\"" : std::string("-");
      std::string type = typeName(row.type);
      if (!row.writable) type += " (read-only)";
      if (!row.readable) type += " (put-only)";
      std::fprintf(out, "  %-22s %-6s %-8s %-22s %-28s %s\n", row.name, type.c_str(), value.c_str(),
                   row.accepts.c_str(), bag.c_str(), row.help.c_str());
    }
    std::fprintf(out, "\n");
  }
}

}  // namespace vorna::host
