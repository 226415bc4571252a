#include "host/render.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>

#include "host/cli.h"
#include "host/effects_catalog.h"
#include "host/media/frame_reader.h"
#include "host/media/frame_writer.h"
#include "host/progress.h"

namespace vorna::host {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

const char* typeName(effects::PropType type) {
  switch (type) {
    case effects::PropType::Int: return "int";
    case effects::PropType::Float: return "float";
    case effects::PropType::String: return "string";
  }
  return "?";
}

std::string propertyNames(const effects::PropertyTable& table) {
  std::string names;
  for (const auto& row : table) {
    if (!row.put) continue;
    names += names.empty() ? "" : ", ";
    names += row.name;
  }
  return names;
}

std::string bagNames(const effects::PropertyTable& table) {
  std::string names;
  for (const auto& row : table) {
    if (!row.bagName) continue;
    names += names.empty() ? "\"" : ", \"";
    names += row.bagName;
    names += "\"";
  }
  return names;
}

// Set by SIGINT and SIGTERM while frames are rendered: the run stops between
// frames and removes what it wrote.
std::atomic<bool> gInterrupted{false};

extern "C" void onInterrupt(int) { gInterrupted.store(true); }

class InterruptGuard {
 public:
  InterruptGuard() {
    gInterrupted.store(false);
    oldInt_ = std::signal(SIGINT, onInterrupt);
    oldTerm_ = std::signal(SIGTERM, onInterrupt);
  }
  ~InterruptGuard() {
    std::signal(SIGINT, oldInt_);
    std::signal(SIGTERM, oldTerm_);
  }

 private:
  void (*oldInt_)(int);
  void (*oldTerm_)(int);
};

}  // namespace

std::vector<BagEntry> parseBag(std::string_view text, const std::string& source) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 byte-order mark
  std::vector<BagEntry> entries;
  int lineNo = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view visible = trim(line);
    if (visible.empty() || visible.front() == '#') continue;
    const std::string where = source + ":" + std::to_string(lineNo);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      throw CommandError(where, "expected \"Persisted Name = value\", got \"" + std::string(visible) + "\"",
                         kExitUsage);
    }
    BagEntry entry{std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 1))), lineNo};
    if (entry.name.empty()) throw CommandError(where, "a property name is missing before '='", kExitUsage);
    for (const auto& e : entries) {
      if (e.name == entry.name) {
        throw CommandError(where, "\"" + entry.name + "\" is already given on line " + std::to_string(e.line),
                           kExitUsage);
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<BagEntry> readBagFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CommandError(path, "cannot read the property bag");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw CommandError(path, "cannot read the property bag");
  return parseBag(text.str(), path);
}

void applyBag(effects::FrameEffect& effect, const std::vector<BagEntry>& entries, const std::string& source) {
  const effects::PropertyTable table = effect.properties();
  for (const auto& e : entries) {
    if (!effects::findByBagName(table, e.name)) {
      throw CommandError(source + ":" + std::to_string(e.line),
                         "unknown property \"" + e.name + "\" (value \"" + e.value + "\"); known: " + bagNames(table),
                         kExitUsage);
    }
  }
  for (const auto& row : table) {
    if (!row.bagName) continue;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const BagEntry& e) { return e.name == row.bagName; });
    if (it == entries.end()) continue;
    std::string error;
    if (FAILED(effects::putText(table, effect.propertyObject(), row.name, it->value, &error))) {
      throw CommandError(source + ":" + std::to_string(it->line), error, kExitUsage);
    }
  }
}

void applySet(effects::FrameEffect& effect, const std::string& assignment) {
  const effects::PropertyTable table = effect.properties();
  size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) {
    throw CommandError("--set " + assignment, "expected PROPERTY=VALUE", kExitUsage);
  }
  const std::string name = assignment.substr(0, eq);
  const std::string value = assignment.substr(eq + 1);
  if (!effects::findByName(table, name)) {
    throw CommandError("--set " + assignment,
                       "unknown property \"" + name + "\" (value \"" + value + "\"); known: " + propertyNames(table),
                       kExitUsage);
  }
  std::string error;
  if (FAILED(effects::putText(table, effect.propertyObject(), name, value, &error))) {
    throw CommandError("--set " + assignment, error, kExitUsage);
  }
}

RenderSummary renderFrames(effects::FrameEffect& effect, const std::string& input, const std::string& output,
                           bool quiet) {
  const auto start = std::chrono::steady_clock::now();
  media::FrameReader reader(input);
  const int64_t total = reader.frameCount();
  if (total <= 0) throw CommandError(input, "has no video frames");
  if (media::outputKindFor(output) == media::OutputKind::Picture && total > 1) {
    throw CommandError(output,
                       "names a single picture but " + input + " has " + std::to_string(total) +
                           " frames; name a sequence such as out_%04d.png or a video",
                       kExitUsage);
  }

  media::WriterSettings settings;
  settings.width = reader.width();
  settings.height = reader.height();
  settings.rateNum = reader.frameRateNum();
  settings.rateDen = reader.frameRateDen();
  settings.audioFrom = input;
  media::FrameWriter writer(output, settings);

  InterruptGuard guard;
  Progress progress("render", quiet);
  dxt::Image in(reader.width(), reader.height());
  dxt::Image out(reader.width(), reader.height());
  dxt::ContinueFlag flag;
  int64_t i = 0;
  while (reader.read(in)) {
    if (gInterrupted.load()) throw CommandError(output, "interrupted; nothing written");
    // i / (N - 1), held at 1 should the file hold more frames than it said.
    const double fraction = total > 1 ? std::min(1.0, static_cast<double>(i) / static_cast<double>(total - 1)) : 0.0;
    HRESULT hr = effect.setProgress(static_cast<float>(fraction));
    if (FAILED(hr)) {
      throw CommandError(input, "the effect refused progress " + std::to_string(fraction) + " at frame " +
                                    std::to_string(i) + ": " + hresultName(hr));
    }
    flag.set(true);
    hr = effect.render(in.surface(), out.surface(), flag);
    if (FAILED(hr)) {
      std::string reason =
          "the effect failed on frame " + std::to_string(i) + " of " + std::to_string(total) + ": " + hresultName(hr);
      const std::string detail = effect.lastError();
      if (!detail.empty()) reason += " (" + detail + ")";
      throw CommandError(input, reason);
    }
    writer.write(out.surface());
    ++i;
    progress.update(static_cast<double>(i) / static_cast<double>(total),
                    "frame " + std::to_string(i) + " of " + std::to_string(total));
  }
  if (i == 0) throw CommandError(input, "no frame could be decoded");
  writer.finish();
  progress.finish();

  RenderSummary summary;
  summary.frames = i;
  summary.width = reader.width();
  summary.height = reader.height();
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return summary;
}

RenderSummary runRender(const RenderOptions& o, std::FILE* out) {
  if (o.input.empty()) throw CommandError("render", "an INPUT file is required", kExitUsage);
  if (o.output.empty()) throw CommandError("render", "an output is required (-o OUTPUT)", kExitUsage);
  if (o.effect.empty()) throw CommandError("render", "an effect is required (--effect NAME)", kExitUsage);
  const effects::EffectInfo* info = findEffect(o.effect);
  if (!info) {
    std::string known;
    for (const auto& e : effectCatalog())
      known += std::string(known.empty() ? "" : ", ") + e.alias + " (" + e.progId + ")";
    throw CommandError("--effect " + o.effect, "unknown effect; known: " + (known.empty() ? "none" : known),
                       kExitUsage);
  }
  // The output name is checked before any work, like the properties.
  media::outputKindFor(o.output);

  std::unique_ptr<effects::FrameEffect> effect = info->create();
  if (!effect) throw CommandError(info->alias, "the effect could not be created");
  if (!o.bagPath.empty()) applyBag(*effect, readBagFile(o.bagPath), o.bagPath);
  for (const auto& s : o.sets) applySet(*effect, s);

  RenderSummary summary = renderFrames(*effect, o.input, o.output, o.quiet);
  const double fps = summary.seconds > 0 ? static_cast<double>(summary.frames) / summary.seconds : 0.0;
  std::fprintf(out, "rendered %lld frames of %dx%d with %s in %.2f s (%.1f fps): %s\n",
               static_cast<long long>(summary.frames), summary.width, summary.height, info->alias, summary.seconds, fps,
               o.output.c_str());
  std::fflush(out);
  return summary;
}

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
      if (row.get && SUCCEEDED(row.get(effect->propertyObject(), &v))) {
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
      if (!row.put) type += " (read-only)";
      if (!row.get) type += " (put-only)";
      std::fprintf(out, "  %-22s %-6s %-8s %-22s %-28s %s\n", row.name, type.c_str(), value.c_str(), row.accepts,
                   bag.c_str(), row.help);
    }
    std::fprintf(out, "\n");
  }
}

}  // namespace vorna::host
