#!/usr/bin/env bash
# The film looks beside their nearest FFmpeg filters on the same 1280 x 720 raw
# BGRA frames, one thread each. Ours: bench_film's frames per second for the look
# alone. FFmpeg's: the filter chain over the raw file, less the time the same run
# takes with the null filter (reading the frames), so both sides count the
# per-frame work only. Usage: compare-film.sh BUILD_DIR
set -euo pipefail
build=${1:-build-bench}
frames=100
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! command -v ffmpeg >/dev/null; then
  echo "compare-film: ffmpeg not installed, skipped"
  exit 0
fi
ffmpeg -v error -f lavfi -i "testsrc2=size=1280x720:rate=25" -frames:v $frames -pix_fmt bgra -f rawvideo "$work/frames.raw"

seconds() {
  local start end
  start=$(date +%s.%N)
  ffmpeg -v error -threads 1 -filter_threads 1 -f rawvideo -pix_fmt bgra -s 1280x720 -r 25 -i "$work/frames.raw" \
    -vf "$1" -f null -
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}

floor_s=$(seconds null)
# look number | look name | FFmpeg filter
peers=(
  "7|XOR|negate"
  "2|Posterize|lutrgb=r='bitand(val,224)':g='bitand(val,224)':b='bitand(val,224)'"
  "16|GrainyGray|hue=s=0"
  "15|Grainy|noise=alls=20:allf=t"
  "6|Zoom|crop=iw*0.8:ih*0.8,scale=1280:720"
  "1|Color|colorchannelmixer=rr=1:gg=0.7:bb=0.4"
)

ours=$("$build/bin/bench_film" --benchmark_format=csv 2>/dev/null | awk -F, '/^"BM_/ { gsub(/"/, "", $1); print $1, $NF }')
fps_of() { awk -v n="$1" '$1 == n { printf "%.0f", $2 }' <<< "$ours"; }

printf '%-12s %10s  %-72s %10s %7s\n' "look" "vorna fps" "FFmpeg filter" "fps" "ratio"
printf '%-12s %10s  %-72s %10s %7s\n' "(memcpy)" "$(fps_of BM_MemcpyFloor)" "(reading the raw frames, null filter)" \
  "$(awk -v n=$frames -v s="$floor_s" 'BEGIN { printf "%.0f", n / s }')" "-"
for row in "${peers[@]}"; do
  IFS='|' read -r look name filter <<< "$row"
  s=$(seconds "$filter")
  peer=$(awk -v n=$frames -v s="$s" -v f="$floor_s" 'BEGIN { d = s - f; if (d <= 0) d = 1e-9; printf "%.0f", n / d }')
  mine=$(fps_of "BM_Look/$look")
  ratio=$(awk -v a="$mine" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')
  printf '%-12s %10s  %-72s %10s %7s\n' "$name" "$mine" "$filter" "$peer" "$ratio"
done
echo "ratio = vorna / FFmpeg; goal: at least 1 for every look"
echo "all looks:"
awk '$1 ~ /^BM_Look/ { printf "  %-12s %8.0f fps\n", $1, $2 }' <<< "$ours"
