#include "host/render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "host/cli.h"
#include "host/handoff.h"
#include "host/interrupt.h"
#include "host/media/frame_reader.h"
#include "host/media/frame_writer.h"
#include "host/progress.h"
#include "host/suggest.h"
#include "platform/com/Registry.h"

namespace vorna::host {

namespace {

// A frame between the stages, with its presentation time and duration.
struct Picture {
  media::VideoFrame image;
  int64_t time = 0;
  int64_t duration = 0;
};

std::string framesText(int64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

}  // namespace

RenderSummary renderFrames(EffectClient& effect, const std::string& input, const std::string& output, bool quiet,
                           const RenderMedia& m) {
  const auto began = std::chrono::steady_clock::now();
  const media::OutputKind kind = media::outputKindFor(output);
  if (m.start < 0) throw CommandError("--start", "a start must not be negative", kExitUsage);
  media::FrameReader reader(input, media::ReaderOptions{m.startNumber});
  for (const auto& w : reader.warnings()) printNotice(input, w);
  const bool part = m.start > 0 || m.length >= 0;
  // A file that states no count is counted in a pass of its own, which runs
  // beside the set-up and the first frames where the output does not need
  // the count to be named (a video).
  if (!part) reader.countAhead();
  int64_t total = -1;
  auto countFrames = [&] {
    total = part ? reader.framesBetween(m.start, m.length >= 0 ? m.start + m.length : -1.0) : reader.frameCount();
    if (total <= 0)
      throw CommandError(input, part ? "has no video frames in the part asked for" : "has no video frames");
  };
  if (kind != media::OutputKind::Video) countFrames();
  if (kind == media::OutputKind::Picture && total > 1) {
    throw CommandError(output,
                       "names a single picture but " + input + " has " + framesText(total) +
                           "; name a sequence such as out_%04d.png or a video",
                       kExitUsage);
  }

  // A sequence's output numbers its frames from the input sequence's first
  // number, other inputs from 1.
  const int64_t firstNumber = reader.firstNumber() >= 0 ? reader.firstNumber() : 1;
  const std::vector<std::string> outputs = media::FrameWriter::outputFiles(output, firstNumber, total);
  refuseOutputOverInput(reader.files(), outputs, output);
  if (m.noOverwrite) {
    for (const auto& o : outputs) {
      std::error_code ec;
      if (std::filesystem::exists(o, ec)) throw CommandError(o, "exists, and --no-overwrite keeps it", kExitUsage);
    }
  }

  media::WriterSettings settings;
  settings.width = reader.width();
  settings.height = reader.height();
  settings.rateNum = reader.frameRateNum();
  settings.rateDen = reader.frameRateDen();
  settings.timeBaseNum = reader.timeBaseNum();
  settings.timeBaseDen = reader.timeBaseDen();
  settings.firstNumber = firstNumber;
  // A sequence has no sound.
  settings.audioFrom = reader.firstNumber() < 0 && reader.hasAudio() ? input : std::string();
  settings.audioStart = m.start;
  settings.audioLength = m.length;
  settings.encoding = m.encoding;
  media::FrameWriter writer(output, settings);
  for (const auto& note : writer.notes()) printNotice(output, note);

  // The part in the reader's time base.
  const double unit = static_cast<double>(reader.timeBaseNum()) / reader.timeBaseDen();
  const int64_t from = std::llround(m.start / unit);
  const int64_t to = m.length >= 0 ? std::llround((m.start + m.length) / unit) : INT64_MAX;

  InterruptGuard guard;
  Progress progress("render", quiet);
  // Three stages overlap, each on its own thread: decoding and conversion,
  // the effect (here, frames in order), conversion and encoding. Pictures go
  // round between them in small pools, so none is copied more than needed.
  constexpr size_t kDepth = 3;
  Handoff<Picture> decoded(kDepth), freeInput(kDepth), rendered(kDepth), freeOutput(kDepth);
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto stopAll = [&](std::exception_ptr e) {
    {
      std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) failure = e;
    }
    for (auto* h : {&decoded, &freeInput, &rendered, &freeOutput}) h->abort();
  };
  // Each pool is filled by the thread that fills its pictures, so that the
  // memory is set up beside the other stages' work; a decoded picture that
  // needs no conversion is only viewed, and then needs no memory of its own.
  std::thread decoding([&] {
    try {
      for (size_t k = 0; k < kDepth; ++k) freeInput.push(Picture{});
      Picture p;
      while (freeInput.pop(p)) {
        if (!reader.read(p.image)) break;
        const int64_t time = reader.frameTime();
        if (part && time < from) {
          freeInput.push(std::move(p));
          continue;
        }
        if (time >= to) break;
        p.time = time - (part ? from : 0);
        p.duration = reader.frameDuration();
        if (!decoded.push(std::move(p))) break;
      }
      decoded.finish();
    } catch (...) {
      stopAll(std::current_exception());
    }
  });
  std::thread encoding([&] {
    try {
      for (size_t k = 0; k < kDepth; ++k) freeOutput.push(Picture{media::VideoFrame(reader.width(), reader.height())});
      Picture p;
      while (rendered.pop(p)) {
        writer.write(p.image.surface(), p.time, p.duration);
        if (!freeOutput.push(std::move(p))) break;
      }
    } catch (...) {
      stopAll(std::current_exception());
    }
  });
  int64_t i = 0;
  try {
    if (total < 0) countFrames();
    Picture in, out;
    while (decoded.pop(in) && freeOutput.pop(out)) {
      checkInterrupted(output);
      // i / (N - 1), held at 1 should the file hold more frames than it said.
      const double fraction = total > 1 ? std::min(1.0, static_cast<double>(i) / static_cast<double>(total - 1)) : 0.0;
      HRESULT hr = effect.setProgress(static_cast<float>(fraction));
      if (FAILED(hr)) {
        throw CommandError(input, "the effect refused progress " + std::to_string(fraction) + " at frame " +
                                      std::to_string(i) + ": " + hresultName(hr));
      }
      // The pictures go round the pools, so each frame binds its own pair.
      hr = effect.setup(in.image.surface(), out.image.surface());
      if (FAILED(hr)) {
        throw CommandError(input, "the effect refused frames of " + std::to_string(in.image.width()) + "x" +
                                      std::to_string(in.image.height()) + ": " + hresultName(hr));
      }
      std::string detail;
      hr = effect.execute(&detail);
      if (FAILED(hr)) {
        std::string reason =
            "the effect failed on frame " + std::to_string(i) + " of " + std::to_string(total) + ": " + hresultName(hr);
        if (!detail.empty()) reason += " (" + detail + ")";
        throw CommandError(input, reason);
      }
      // Each frame keeps its input's presentation time (from the part's start).
      out.time = in.time;
      out.duration = in.duration;
      freeInput.push(std::move(in));
      if (!rendered.push(std::move(out))) break;
      ++i;
      progress.update(static_cast<double>(i) / static_cast<double>(total),
                      "frame " + std::to_string(i) + " of " + std::to_string(total));
    }
    rendered.finish();
  } catch (...) {
    stopAll(std::current_exception());
  }
  decoding.join();
  encoding.join();
  if (failure) std::rethrow_exception(failure);
  checkInterrupted(output);
  if (i == 0) throw CommandError(input, "no frame could be decoded");
  writer.finish();
  progress.finish();
  if (const int64_t lost = reader.lostFrames(); lost > 0) {
    printNotice(input, "damaged: " + framesText(lost) + " could not be decoded and " + (lost == 1 ? "is" : "are") +
                           " left out");
  }

  RenderSummary summary;
  summary.frames = i;
  summary.width = reader.width();
  summary.height = reader.height();
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return summary;
}

void createEffect(EffectClient& effect, const std::string& name, const std::string& registry, const std::string& what) {
  std::string error;
  bool unregistered = false;
  if (effect.create(name, registry, programPath(), &error, &unregistered)) return;
  // A known alias, or a class that failed for another reason: its own line.
  if (!EffectClient::aliasOf(name).empty() || !unregistered) throw CommandError(name, error);
  std::string known;
  std::vector<std::string> aliases;
  for (const auto& a : EffectClient::aliases()) {
    known += std::string(known.empty() ? "" : ", ") + a.alias + " (" + a.progId + ")";
    aliases.emplace_back(a.alias);
  }
  const std::string nearest = nearestName(name, aliases);
  throw CommandError(what,
                     "no effect of that name is registered in " + registry +
                         (nearest.empty() ? "" : " (did you mean \"" + nearest + "\"?)") + "; known: " + known,
                     kExitUsage);
}

RenderSummary runRender(const RenderOptions& o, std::FILE* out) {
  if (o.input.empty()) throw CommandError("render", "an INPUT file is required", kExitUsage);
  if (o.output.empty()) throw CommandError("render", "an output is required (-o OUTPUT)", kExitUsage);
  if (o.effect.empty()) throw CommandError("render", "an effect is required (--effect NAME)", kExitUsage);
  // The output name is checked before any work, like the properties.
  media::outputKindFor(o.output);

  EffectClient effect;
  createEffect(effect, o.effect, com::registryPath(), "--effect " + o.effect);
  if (!o.bagPath.empty()) applyBag(effect, readBagFile(o.bagPath), o.bagPath);
  for (const auto& s : o.sets) applySet(effect, s);

  media::checkVideoEncoding(o.media.encoding);
  RenderSummary summary = renderFrames(effect, o.input, o.output, o.quiet, o.media);
  const double fps = summary.seconds > 0 ? static_cast<double>(summary.frames) / summary.seconds : 0.0;
  const std::string alias = EffectClient::aliasOf(o.effect);
  const std::string& name = alias.empty() ? o.effect : alias;
  std::fprintf(out, "rendered %s of %dx%d with %s in %.2f s (%.1f fps): %s\n", framesText(summary.frames).c_str(),
               summary.width, summary.height, name.c_str(), summary.seconds, fps, o.output.c_str());
  std::fflush(out);
  return summary;
}

}  // namespace vorna::host
