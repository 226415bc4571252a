#!/usr/bin/env bash
# The analyses end to end through the graph (vorna analyse: a source filter
# decoding on its own threads -> the analyser module made through the
# registry), side by side with FFmpeg decoding the same file alone:
#   - music: a 5-minute MP3, against ffmpeg decoding it to 16-bit PCM;
#   - video: a 720p H.264 clip (12 s at 25 fps, two hard cuts), against
#     ffmpeg decoding it to bgr24.
# Goal for both: vorna at most 1.1 times as long as the decoding alone.
# Each figure is the best of 5 runs, ours and FFmpeg's taking turns. Usage: bench/compare-graph.sh BUILD_DIR
set -euo pipefail
build=${1:-build-bench}
vorna=$(cd "$build" && pwd)/bin/vorna
lib=$(cd "$build" && pwd)/lib
[ -x "$vorna" ] || { echo "compare-graph: $vorna is not built" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "compare-graph: ffmpeg not found (scripts/install-deps --bench)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The modules of this build, in a registry of the bench's own.
export VORNA_REGISTRY="$work/registry"
"$vorna" -q register "$lib/libsonvex.so" "$lib/liboptrix.so" >/dev/null

# One minute of a tone under noise bursts every half second, looped to five.
ffmpeg -v error -f lavfi -i "sine=f=220:d=60" -f lavfi -i "anoisesrc=d=60:a=0.5:seed=3" -filter_complex \
  "[1]volume='if(lt(mod(t,0.5),0.06),1,0.05)':eval=frame[n];[0][n]amix=inputs=2,aformat=channel_layouts=stereo" \
  -ar 44100 -b:a 192k one.mp3
ffmpeg -v error -stream_loop 4 -i one.mp3 -c copy five.mp3
ffmpeg -hide_banner -nostdin -loglevel error -y \
  -f lavfi -i "testsrc2=s=1280x720:r=25:d=4" \
  -f lavfi -i "color=c=0xC02020:s=1280x720:r=25:d=4" \
  -f lavfi -i "mandelbrot=s=1280x720:r=25,trim=duration=4" \
  -filter_complex concat=n=3:v=1:a=0 -c:v libx264 -preset veryfast -pix_fmt yuv420p clip.mp4

# Seconds of one run of a command (which must succeed).
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "compare-graph: failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
# "OURS PEER": the fastest of 5 runs of each, the two taking turns so that a
# change in the machine's load falls on both.
best_pair() {
  local ours="" peer="" t
  for _ in 1 2 3 4 5; do
    t=$(seconds "$1")
    if [ -z "$ours" ] || awk -v t="$t" -v b="$ours" 'BEGIN { exit !(t < b) }'; then ours=$t; fi
    t=$(seconds "$2")
    if [ -z "$peer" ] || awk -v t="$t" -v b="$peer" 'BEGIN { exit !(t < b) }'; then peer=$t; fi
  done
  echo "$ours $peer"
}
music_ours() { "$vorna" -q analyse music five.mp3 -o five.desc; }
music_peer() { ffmpeg -nostdin -v error -i five.mp3 -f s16le -y /dev/null; }
video_ours() { "$vorna" -q analyse video clip.mp4 -o clip.desc; }
video_peer() { ffmpeg -hide_banner -nostdin -loglevel error -i clip.mp4 -f rawvideo -pix_fmt bgr24 -y /dev/null; }

pair=$(best_pair music_ours music_peer)
read -r music pcm <<<"$pair"
pair=$(best_pair video_ours video_peer)
read -r video bgr <<<"$pair"

failed=0
row() {
  local ratio verdict
  ratio=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", a / b }')
  if awk -v r="$ratio" 'BEGIN { exit !(r <= 1.1) }'; then verdict=met; else verdict=MISSED; failed=1; fi
  printf '%-40s %9s %9s %7s   %s\n' "$1" "$2" "$3" "$ratio" "$verdict"
}
printf '%-40s %9s %9s %7s   %s\n' "end to end through the graph" "vorna_s" "ffmpeg_s" "ratio" "goal: ratio <= 1.10"
row "music, 5-min MP3 (ffmpeg: to s16le)" "$music" "$pcm"
row "video, 720p H.264 12 s (ffmpeg: bgr24)" "$video" "$bgr"
[ "$failed" = 0 ] || echo "compare-graph: a goal was missed (timings vary with the machine's load)"
exit 0
