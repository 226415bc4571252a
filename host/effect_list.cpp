/*
 * Prints the effect listing: for each alias it makes the effect through the registry, then writes
 * one row per property from members(), formatting each value by its type and marking read-only or
 * put-only access. An effect that cannot be made gets its error line instead of a table, and the
 * listing goes on with the next alias.
 */
#include "host/effect_list.h"

#include <cstdlib>
#include <string>

#include "host/cli.h"
#include "host/effect_client.h"
#include "platform/com/Registry.h"

namespace vorna::host {

namespace {

// Short names for the common types; any other type falls back to the platform's own name for it.
std::string typeName(VARTYPE type) {
  switch (type) {
    case VT_I4:
    case VT_INT: return "int";
    case VT_R4: return "float";
    case VT_BSTR: return "string";
    default: return com::vartypeName(type);
  }
}

}  // namespace

void listEffects(std::FILE* out) {
  const std::string registry = com::registryPath();
  const std::string program = programPath();
  for (const auto& alias : EffectClient::aliases()) {
    std::fprintf(out, "%s  %s\n  %s\n", alias.alias, alias.progId, alias.summary);
    EffectClient effect;
    std::string error;
    // Each alias gets its own EffectClient, so each effect object lives only for its iteration of
    // the loop.
    if (!effect.create(alias.alias, registry, program, &error)) {
      std::fprintf(out, "  (not available: %s)\n\n", error.c_str());
      continue;
    }
    // Everything below comes from the effect's type information and its
    // current (initial) values, read through IDispatch.
    std::fprintf(out, "  %-22s %-6s %-8s %-22s %-28s %s\n", "PROPERTY", "TYPE", "VALUE", "ACCEPTS", "BAG NAME", "HELP");
    for (const EffectMember& m : effect.members()) {
      std::string value = m.value;
      // "-" means the value could not be read, so it is shown as it stands rather than quoted.
      if (m.type == VT_BSTR && m.canGet && value != "-") {
        std::string shown = "\"";
        for (char c : value)
          shown += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
        value = shown + "\"";
      } else if (m.canGet && m.hexadecimal && value != "-") {
        // Colours are shown as they are written.
        char hex[16];
        // The text is read as decimal, kept to 32 bits and printed with at least six hex digits:
        // "16711680" becomes 0xFF0000, "-1" becomes 0xFFFFFFFF.
        std::snprintf(hex, sizeof hex, "0x%06lX", std::strtol(value.c_str(), nullptr, 10) & 0xFFFFFFFFL);
        value = hex;
      }
      const std::string bag = m.bagName.empty() ? std::string("-") : "\"" + m.bagName + "\"";
      std::string type = typeName(m.type);
      if (!m.canPut) type += " (read-only)";
      if (!m.canGet) type += " (put-only)";
      std::fprintf(out, "  %-22s %-6s %-8s %-22s %-28s %s\n", m.name.c_str(), type.c_str(), value.c_str(),
                   m.accepts.empty() ? "-" : m.accepts.c_str(), bag.c_str(), m.help.c_str());
    }
    std::fprintf(out, "\n");
  }
}

}  // namespace vorna::host
