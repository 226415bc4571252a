#!/usr/bin/env bash
# The overlay effects beside FFmpeg's drawtext and overlay filters on the same
# 1280 x 720 raw BGRA frames, one thread each. Usage: compare-overlay.sh BUILD_DIR
set -euo pipefail
build=${1:-build-bench}
frames=200
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! command -v ffmpeg >/dev/null; then
  echo "compare-overlay: ffmpeg not installed, skipped"
  exit 0
fi
ffmpeg -v error -f lavfi -i "testsrc2=size=1280x720:rate=25" -frames:v $frames -pix_fmt bgra -f rawvideo "$work/frames.raw"
ffmpeg -v error -f lavfi -i "color=c=0xFFC020@0.8:size=512x192,format=bgra" -frames:v 1 "$work/logo.png"
font=$(fc-match -f '%{file}' 'monospace:bold')

# Frames per second of an ffmpeg filter chain over the raw frames.
ffmpeg_fps() {
  local start end
  start=$(date +%s.%N)
  ffmpeg -v error -threads 1 -filter_threads 1 -f rawvideo -pix_fmt bgra -s 1280x720 -r 25 -i "$work/frames.raw" \
    "$@" -f null - 
  end=$(date +%s.%N)
  awk -v n="$frames" -v s="$start" -v e="$end" 'BEGIN { print n / (e - s) }'
}

text_fps=$(ffmpeg_fps -vf "drawtext=fontfile=$font:fontsize=27:fontcolor=white:shadowx=2:shadowy=2:x=(w-tw)/2:y=h-th-72:text='Summer holidays 2026'")
image_fps=$(ffmpeg_fps -i "$work/logo.png" -filter_complex "[0][1]overlay=x=(W-w)/2:y=H-h-72:format=rgb")

ours=$("$build/bin/bench_overlay" --benchmark_filter='BM_TextPlain$|BM_TextConvolution$|BM_ImageOverlay/100' \
  --benchmark_format=csv 2>/dev/null | awk -F, '/BM_/ { gsub(/"/, "", $1); print $1, $NF }')
printf '%-32s %10s\n' "1280x720, one thread" "frames/s"
printf '%-32s %10.0f\n' "ffmpeg drawtext" "$text_fps"
printf '%-32s %10.0f\n' "ffmpeg overlay" "$image_fps"
while read -r name fps; do
  printf '%-32s %10.0f\n' "vorna $name" "$fps"
done <<< "$ours"
