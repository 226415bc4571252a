// Counting a stream's packets without decoding them: the frame count of a
// file whose container states none.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace vorna::host::media {

// How the packets' bytes are read while counting.
enum class CountReading {
  Everything,   // every byte, as a reader does
  HeadersOnly,  // a NUT file's frame headers: see countPackets
};

// The packets of stream streamIndex, read without decoding; stops at a read
// error (a file cut short holds as many as could be read), or early, returning
// 0, when stop is set. A format that lists its streams in its header needs no
// probing of them: its stream numbers are those the decoder's probe found.
//
// HeadersOnly is for a regular NUT file: NUT frames its packets entirely in
// headers of their own and no parser splits them, so the bulk of each frame
// (the bytes libavformat reads past its buffer straight into the packet) is
// skipped over instead of read, and the count is the same. Anything else is
// read whole.
int64_t countPackets(const std::string& path, int streamIndex, const std::atomic<bool>& stop,
                     CountReading reading = CountReading::Everything);

}  // namespace vorna::host::media
