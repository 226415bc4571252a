/*
 * Counts one stream's packets by demuxing them without decoding. For a regular NUT file this can
 * go through SkimmedFile, a custom reader that really reads only what libavformat pulls into its
 * own buffer and seeks past the bytes it reads straight into packets. countPackets tries
 * openSkimmed when HeadersOnly is asked, and falls back to a normal open when that gives no
 * context. It probes streams only for formats without a header. It then discards the other streams
 * and reads packets until the end, a read error or stop.
 */
#include "host/media/packet_count.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/media/av_handles.h"
#include "host/media/media_error.h"
#include "host/media/probe.h"

namespace vorna::host::media {

namespace {

// A file read for counting its NUT frames: what libavformat reads into its
// own buffer (headers, and frames small enough to pass through it) is read;
// what it reads past the buffer straight into a packet is skipped over.
struct SkimmedFile {
  int fd = -1;
  // File size from fstat; it answers AVSEEK_SIZE and limits how far a skip may go.
  int64_t size = 0;
  AVIOContext* io = nullptr;

  SkimmedFile() = default;
  SkimmedFile(const SkimmedFile&) = delete;
  SkimmedFile& operator=(const SkimmedFile&) = delete;
  ~SkimmedFile() {
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (fd >= 0) close(fd);
  }

  static int read(void* opaque, uint8_t* buf, int size) {
    auto* f = static_cast<SkimmedFile*>(opaque);
    // libavformat reads into io->buffer for its own parsing, so a target outside that range is a
    // packet's payload, whose bytes counting does not need.
    const bool intoBuffer = buf >= f->io->buffer && buf < f->io->buffer + f->io->buffer_size;
    if (intoBuffer) {
      ssize_t n;
      // Reads interrupted by a signal are retried, and 0 bytes is reported as end of file rather
      // than as an empty read.
      do n = ::read(f->fd, buf, static_cast<size_t>(size));
      while (n < 0 && errno == EINTR);
      if (n < 0) return AVERROR(errno);
      return n == 0 ? AVERROR_EOF : static_cast<int>(n);
    }
    const off_t at = lseek(f->fd, 0, SEEK_CUR);
    if (at < 0) return AVERROR(errno);
    const int64_t left = f->size - at;
    if (left <= 0) return AVERROR_EOF;
    // Skips instead of reading: the position moves by at most the bytes left, and that count is
    // returned as if read, leaving buf as it was. Example: 100 bytes left and 4096 asked gives
    // 100, and the next call finds none left and reports end of file.
    const int n = static_cast<int>(std::min<int64_t>(size, left));
    if (lseek(f->fd, n, SEEK_CUR) < 0) return AVERROR(errno);
    return n;
  }

  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto* f = static_cast<SkimmedFile*>(opaque);
    if (whence & AVSEEK_SIZE) return f->size;
    // AVSEEK_FORCE is a flag, not a whence value, so it is masked off before lseek.
    const off_t at = lseek(f->fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }
};

// Opens path as a NUT file read through skim; null when it is no regular file
// (then it is read whole instead).
FormatContextPtr openSkimmed(const std::string& path, SkimmedFile& skim) {
  skim.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // A failed open or a non-regular file gives null, so countPackets opens the name normally; any
  // descriptor opened here is closed by the SkimmedFile destructor.
  if (skim.fd < 0 || fstat(skim.fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  skim.size = st.st_size;
  constexpr int kBufferSize = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (!buffer) throw MediaError(path, "out of memory");
  // Write flag 0 and no write callback make a read-only context; if allocation fails, the buffer
  // is still this code's to free.
  skim.io = avio_alloc_context(buffer, kBufferSize, 0, &skim, &SkimmedFile::read, nullptr, &SkimmedFile::seek);
  if (!skim.io) {
    av_free(buffer);
    throw MediaError(path, "out of memory");
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) throw MediaError(path, "out of memory");
  raw->pb = skim.io;
  // With AVFMT_FLAG_CUSTOM_IO libavformat leaves skim.io open, and SkimmedFile frees it once the
  // context is gone.
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The NUT demuxer is named explicitly, so no probing of the content can pick another one.
  const int rc = avformat_open_input(&raw, path.c_str(), av_find_input_format("nut"), nullptr);
  if (rc < 0) throw MediaError(path, avErrorText(rc));
  return FormatContextPtr(raw);
}

}  // namespace

int64_t countPackets(const std::string& path, int streamIndex, const std::atomic<bool>& stop, CountReading reading) {
  SkimmedFile skim;  // outlives the format context that reads through it
  FormatContextPtr ctx;
  if (reading == CountReading::HeadersOnly) ctx = openSkimmed(path, skim);
  if (!ctx) {
    AVFormatContext* raw = nullptr;
    const int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0) throw MediaError(path, avErrorText(rc));
    ctx.reset(raw);
  }
  // A format without a header has no streams until probed, and streamIndex could not be checked
  // against nb_streams before that.
  if (ctx->ctx_flags & AVFMTCTX_NOHEADER) {
    const int rc = avformat_find_stream_info(ctx.get(), nullptr);
    if (rc < 0) throw MediaError(path, "cannot read its streams: " + avErrorText(rc));
  }
  if (streamIndex >= static_cast<int>(ctx->nb_streams)) throw MediaError(path, "its video stream went missing");
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    if (static_cast<int>(i) != streamIndex) ctx->streams[i]->discard = AVDISCARD_ALL;
  }
  PacketPtr pkt = makePacket();
  int64_t count = 0;
  // The loop ends when stop is set or a read fails, and returns whatever was counted by then. Each
  // packet is unreferenced, so its buffer is not held across reads.
  while (!stop.load(std::memory_order_relaxed) && av_read_frame(ctx.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == streamIndex) ++count;
    av_packet_unref(pkt.get());
  }
  return count;
}

}  // namespace vorna::host::media
