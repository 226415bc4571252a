#!/usr/bin/env bash
# vorna analyse video side by side with FFmpeg on the same H.264 files (720p
# and 1080p, 12 s at 25 fps with two hard cuts): FFmpeg decoding to bgr24
# alone (goal: vorna at most 1.2 times as long) and FFmpeg's scene-change
# filter scdet (goal: vorna no longer). Each figure is the best of 3 runs.
set -euo pipefail
build=${1:-build-bench}
vorna="$build/bin/vorna"
[ -x "$vorna" ] || { echo "compare-video: $vorna not found" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "compare-video: ffmpeg not found (scripts/install-deps --bench)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The analyses go through the modules of this build, registered in a
# registry of the bench's own.
export VORNA_REGISTRY="$work/registry"
"$vorna" -q register "$(dirname "$vorna")/../lib/libsonvex.so" "$(dirname "$vorna")/../lib/liboptrix.so" >/dev/null

# Seconds of the fastest of 3 runs of a command.
best_of_3() {
  local best="" start end t
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

printf '%-6s %9s %12s %7s %9s %7s\n' size vorna_s bgr24_s ratio scdet_s ratio
for size in 1280x720 1920x1080; do
  clip="$work/clip-$size.mp4"
  ffmpeg -hide_banner -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=s=$size:r=25:d=4" \
    -f lavfi -i "color=c=0xC02020:s=$size:r=25:d=4" \
    -f lavfi -i "mandelbrot=s=$size:r=25,trim=duration=4" \
    -filter_complex concat=n=3:v=1:a=0 -c:v libx264 -preset veryfast -pix_fmt yuv420p "$clip"
  ours=$(best_of_3 "$vorna" -q analyse video "$clip" -o "$work/clip.desc")
  bgr=$(best_of_3 ffmpeg -hide_banner -nostdin -loglevel error -i "$clip" -f rawvideo -pix_fmt bgr24 -y /dev/null)
  scdet=$(best_of_3 ffmpeg -hide_banner -nostdin -loglevel error -i "$clip" -vf scdet -f null -)
  r1=$(awk -v a="$ours" -v b="$bgr" 'BEGIN { printf "%.2f", a / b }')
  r2=$(awk -v a="$ours" -v b="$scdet" 'BEGIN { printf "%.2f", a / b }')
  printf '%-6s %9s %12s %7s %9s %7s\n' "${size#*x}p" "$ours" "$bgr" "$r1" "$scdet" "$r2"
done
echo "goals: ratio to bgr24 <= 1.2, ratio to scdet <= 1.0"
exit 0
