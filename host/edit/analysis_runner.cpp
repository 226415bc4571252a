/*
 * Brings the music and clip descriptors up to date and reads them back. prepare stamps each source
 * and picks either a still-fresh descriptor or a target path; analyseSources then starts a
 * MusicProcess child for stale music and a thread pool running analyseClip for stale clips, each
 * writing through a SafeOutputFile and then a sidecar. The main thread polls the child every 50
 * ms, draws progress, watches for interrupts and stops waiting at the first failure. Only after
 * every thread is joined and no failure is pending is the music output committed, and then all
 * descriptors are read in the order given.
 */
#include "host/edit/analysis_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "analysis/common/AnalyserInterfaces.h"
#include "host/analyse.h"
#include "host/cli.h"
#include "host/edit/desc_cache.h"
#include "host/edit/descriptors.h"
#include "host/graph/analyser_graph.h"
#include "host/interrupt.h"
#include "host/media/video_source.h"
#include "host/progress.h"
#include "platform/fs/files.h"

extern char** environ;

namespace vorna::host::edit {

namespace {

// The music analysis in a child process, its standard error kept in a file.
class MusicProcess {
 public:
  // The child gets /dev/null for stdin and stdout and an anonymous temporary file for stderr, so
  // its failure message can be read back after it ends; if mkstemp fails, the child's stderr stays
  // the parent's.
  MusicProcess(const std::string& program, const std::string& source, const std::string& output) : source_(source) {
    std::string name = fs::tempFolder() + "/vorna-edit-music-XXXXXX";
    errFd_ = mkstemp(name.data());
    // Unlinked at once: the open descriptor keeps it readable.
    if (errFd_ >= 0) unlink(name.c_str());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errFd_ >= 0) posix_spawn_file_actions_adddup2(&actions, errFd_, 2);
    // The child writes to the write path it is given, not to the final descriptor; committing is
    // left to the parent.
    std::vector<std::string> args = {program, "--quiet", "analyse", "music", source, "-o", output};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn uses the path as given, without a PATH search, so program must name the
    // executable itself, such as the default /proc/self/exe.
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // rc is an errno value; pid_ is reset so the destructor neither signals nor waits.
    if (rc != 0) {
      pid_ = -1;
      closeErr();
      throw CommandError(source, "cannot start the music analysis (" + program + "): " + std::strerror(rc));
    }
  }
  // While the child still runs, e.g. after a clip failed or an interrupt, it is sent SIGTERM and
  // reaped so no analysis outlives the call; once poll has seen the end, pid_ is -1 and nothing is
  // sent.
  ~MusicProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
    closeErr();
  }
  MusicProcess(const MusicProcess&) = delete;
  MusicProcess& operator=(const MusicProcess&) = delete;

  // True once the process has ended; throws CommandError when it failed.
  bool poll() {
    // After the end was seen, or when no child started, later polls just report done.
    if (pid_ <= 0) return true;
    int status = 0;
    // WNOHANG makes this a non-blocking check; 0 means the child still runs.
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == 0) return false;
    // pid_ is cleared before any throw so the destructor will not signal a reaped pid.
    pid_ = -1;
    if (r < 0) throw CommandError(source_, "the music analysis was lost");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    // The reason prefers the child's last stderr line; e.g. a last line "vorna: a.wav: cannot
    // open" becomes "a.wav: cannot open", thrown with an empty name since it already names the
    // file.
    std::string reason = lastErrorLine();
    if (reason.empty()) {
      reason = WIFSIGNALED(status) ? "the music analysis died of signal " + std::to_string(WTERMSIG(status))
                                   : "the music analysis failed";
    }
    // The child names the file itself ("vorna: FILE: REASON").
    if (reason.rfind("vorna: ", 0) == 0) reason = reason.substr(7);
    throw CommandError("", reason);
  }

 private:
  // Reads the whole stderr file from its start, strips trailing newlines and returns the last
  // line: "a\nb\n\n" gives "b".
  std::string lastErrorLine() {
    if (errFd_ < 0) return {};
    std::string text;
    char buf[4096];
    lseek(errFd_, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(errFd_, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
  }
  // Safe to call twice: the descriptor is marked closed.
  void closeErr() {
    if (errFd_ >= 0) close(errFd_);
    errFd_ = -1;
  }

  std::string source_;
  int errFd_ = -1;
  pid_t pid_ = -1;
};

// One source to bring up to date.
struct Job {
  std::string source;
  std::string descriptor;  // where it is or goes
  SourceStamp stamp;       // taken before analysing
  bool fresh = false;      // reused as it is
  uint64_t bytes = 0;      // for the time estimate
};

// An unstampable source fails at once, before any analysis; errno 0 is reported as ENOENT. A fresh
// descriptor brings its cached stamp, while bytes keep the source's current size.
Job prepare(const std::string& source, const std::string& folder) {
  Job job;
  job.source = source;
  const std::optional<SourceStamp> stamp = stampOf(source);
  if (!stamp) throw CommandError(source, std::string("cannot be read: ") + std::strerror(errno ? errno : ENOENT));
  job.stamp = *stamp;
  job.bytes = stamp->size;
  if (auto fresh = findFresh(source, folder)) {
    job.descriptor = fresh->path;
    job.stamp = fresh->stamp;
    job.fresh = true;
  } else {
    job.descriptor = descriptorTarget(source, folder);
  }
  return job;
}

// E.g. 125 s gives "about 2 min 05 s left".
std::string timeLeft(double seconds) {
  char text[48];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "about %.0f s left", seconds);
  } else {
    std::snprintf(text, sizeof text, "about %.0f min %02.0f s left", seconds / 60, std::fmod(seconds, 60.0));
  }
  return text;
}

}  // namespace

// Frames are pulled from VideoSource on the analyser's reading thread; emit receives the frame
// size and a callback that converts straight into the buffer emit supplies, and frames without
// times pass null times.
void analyseClip(const std::string& source, const std::string& descriptor, int* width, int* height) {
  media::VideoSource video(source);
  auto reader = [&](const SourceFilter::Emit& emit) {
    media::AnalysisFrame frame;
    while (video.nextTimes(frame)) {
      const SampleTimes times{frame.start, frame.stop};
      emit(frame.size, frame.hasTimes ? &times : nullptr, [&](uint8_t* into) { video.convertInto(into); });
    }
  };
  Progress quiet("analysing " + source, true);
  // A clip without a frame fails with "no frames" (no descriptor is written).
  runAnalyser({vorna::analysis::kVideoAnalyserClsid, "video", source, descriptor, 0,
               std::to_string(video.width()) + " x " + std::to_string(video.height()) + " pixels"},
              rgb24MediaType(video.width(), video.height(), video.averageTimePerFrame()), reader, quiet);
  *width = video.width();
  *height = video.height();
}

AnalysedSources analyseSources(const std::string& music, const std::vector<std::string>& clips,
                               const AnalysisOptions& options) {
  const auto began = std::chrono::steady_clock::now();
  const std::string folder = cacheFolder(options.cacheDir);
  // Every source is stamped and looked up before work begins, so an unreadable file fails before
  // anything runs.
  Job musicJob = prepare(music, folder);
  std::vector<Job> clipJobs;
  for (const auto& c : clips) clipJobs.push_back(prepare(c, folder));

  AnalysedSources result;
  uint64_t totalBytes = 0;
  int toDo = 0;
  // Only stale sources count, so progress runs from 0 to 1 over the real work; a fresh source adds
  // nothing to either total.
  for (const Job* j : {&musicJob}) toDo += !j->fresh, totalBytes += j->fresh ? 0 : j->bytes;
  for (const auto& j : clipJobs) toDo += !j.fresh, totalBytes += j.fresh ? 0 : j.bytes;

  std::atomic<uint64_t> bytesDone{0};
  std::atomic<int> filesDone{0};
  Progress progress("analysing", options.quiet);

  // The music first, in its own process, running beside the clips.
  std::unique_ptr<MusicProcess> musicProcess;
  fs::SafeOutputFile musicOut;
  // The output file is opened before the child starts; the child writes its write path, and commit
  // happens only after everything succeeded.
  if (!musicJob.fresh) {
    if (!musicOut.open(musicJob.descriptor)) throw CommandError(musicJob.descriptor, musicOut.error());
    musicProcess = std::make_unique<MusicProcess>(options.program, music, musicOut.writePath());
  }

  // The clips, on worker threads taking the next clip in turn.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failureLock;
  std::exception_ptr failure;
  std::atomic<int> working{0};
  auto worker = [&] {
    for (;;) {
      // fetch_add hands each index to exactly one thread.
      const size_t i = next.fetch_add(1);
      // After a failure no thread takes a new clip, though a clip already under way runs to its
      // end.
      if (i >= clipJobs.size() || failed.load()) {
        --working;
        return;
      }
      Job& job = clipJobs[i];
      if (job.fresh) continue;
      try {
        // Each descriptor is written aside and committed before its sidecar, so a sidecar only
        // ever accompanies a complete descriptor.
        fs::SafeOutputFile out(job.descriptor);
        if (out.writePath().empty()) throw CommandError(job.descriptor, out.error());
        analyseClip(job.source, out.writePath(), &job.stamp.width, &job.stamp.height);
        if (!out.commit()) throw CommandError(job.descriptor, out.error());
        writeSidecar(job.descriptor, job.stamp);
      } catch (...) {
        std::lock_guard<std::mutex> lock(failureLock);
        if (!failure) failure = std::current_exception();
        failed.store(true);
        --working;
        return;
      }
      bytesDone += job.bytes;
      ++filesDone;
    }
  };
  // hardware_concurrency may report 0, hence max(1); the count is capped at the stale clips, e.g.
  // 8 cores and 3 stale clips give 3 threads.
  unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  int clipWork = 0;
  for (const auto& j : clipJobs) clipWork += !j.fresh;
  threads = std::min<unsigned>(threads, static_cast<unsigned>(std::max(clipWork, 1)));
  std::vector<std::thread> pool;
  // With no clip to analyse no thread starts and working stays 0, so the loop waits on the music
  // alone.
  if (clipWork > 0) {
    working.store(static_cast<int>(threads));
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  }

  bool musicDone = !musicProcess;
  std::exception_ptr musicFailure;
  for (;;) {
    if (!musicDone) {
      try {
        musicDone = musicProcess->poll();
      } catch (...) {
        musicFailure = std::current_exception();
        musicDone = true;
        // Setting failed also stops the workers from taking more clips.
        failed.store(true);
      }
      if (musicDone && !musicFailure) {
        bytesDone += musicJob.bytes;
        ++filesDone;
      }
    }
    const bool clipsDone = working.load() == 0;
    if (progress.enabled() && toDo > 0) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      // Estimate by bytes: 10 s elapsed at 25 % done gives 10 * 0.75 / 0.25 = 30 s left; below 2 %
      // no estimate is shown.
      const double fraction = totalBytes ? static_cast<double>(bytesDone.load()) / static_cast<double>(totalBytes) : 0;
      std::string detail = std::to_string(filesDone.load()) + " of " + std::to_string(toDo) + " files";
      if (fraction > 0.02) detail += ", " + timeLeft(elapsed * (1 - fraction) / fraction);
      progress.update(fraction, detail);
    }
    // exchange(true) records an interrupt only while nothing has failed yet; the exit code is 128
    // + signal, e.g. 130 for SIGINT.
    if (const int signal = interruptSignal(); signal != 0 && !failed.exchange(true)) {
      std::lock_guard<std::mutex> lock(failureLock);
      if (!failure)
        failure = std::make_exception_ptr(
            CommandError("edit", "interrupted; the descriptors finished so far are kept", 128 + signal));
    }
    // A failure ends the wait at once: the music process is stopped.
    if (clipsDone && (musicDone || failed.load())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (auto& t : pool) t.join();
  progress.finish();
  // A music failure is reported ahead of any clip failure.
  if (musicFailure) std::rethrow_exception(musicFailure);
  if (failure) std::rethrow_exception(failure);

  // Committed only when a child ran, and only after all clips succeeded.
  if (musicProcess) {
    if (!musicOut.commit()) throw CommandError(musicJob.descriptor, musicOut.error());
    writeSidecar(musicJob.descriptor, musicJob.stamp);
  }

  result.music = readMusicDescriptor(musicJob.descriptor, music);
  for (auto& job : clipJobs) {
    ClipInfo c = readClipDescriptor(job.descriptor, job.source);
    c.width = job.stamp.width;
    c.height = job.stamp.height;
    // A size of 0 or less means the sidecar had none.
    if (c.width <= 0) {
      // A sidecar from elsewhere without the size: ask the file.
      media::VideoSource video(job.source);
      c.width = video.width();
      c.height = video.height();
    }
    result.clips.push_back(std::move(c));
    (job.fresh ? result.reused : result.analysed)++;
  }
  (musicJob.fresh ? result.reused : result.analysed)++;
  return result;
}

}  // namespace vorna::host::edit
