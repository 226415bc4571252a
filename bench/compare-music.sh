#!/usr/bin/env bash
# vorna analyse music side by side with its peers, on MP3 files made here:
#   - a 5-minute MP3: vorna against decoding alone with ffmpeg (goal: at most
#     1.2 times as long) and against aubio tempo (goal: faster);
#   - peak memory of a 60-minute against a 1-minute MP3 (goal: at most about
#     30 MB more), beside aubio tempo's growth on the same files.
# Times are the best of three runs. Usage: bench/compare-music.sh BUILD_DIR
set -euo pipefail
build=${1:-build-bench}
vorna=$(cd "$build" && pwd)/bin/vorna
for tool in ffmpeg aubio /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare-music: $tool is not installed (scripts/install-deps --bench)" >&2; exit 1; }
done
[ -x "$vorna" ] || { echo "compare-music: $vorna is not built" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The analyses go through the modules of this build, registered in a
# registry of the bench's own.
export VORNA_REGISTRY="$tmp/registry"
"$vorna" -q register "$(dirname "$vorna")/../lib/libsonvex.so" "$(dirname "$vorna")/../lib/liboptrix.so" >/dev/null
cd "$tmp"

# One minute of a tone under noise bursts every half second, then copies of it.
ffmpeg -v error -f lavfi -i "sine=f=220:d=60" -f lavfi -i "anoisesrc=d=60:a=0.5:seed=3" -filter_complex \
  "[1]volume='if(lt(mod(t,0.5),0.06),1,0.05)':eval=frame[n];[0][n]amix=inputs=2,aformat=channel_layouts=stereo" \
  -ar 44100 -b:a 192k one.mp3
ffmpeg -v error -stream_loop 4 -i one.mp3 -c copy five.mp3
ffmpeg -v error -stream_loop 59 -i one.mp3 -c copy sixty.mp3

# Prints "SECONDS PEAK_KB" of one run of the command.
run_once() {
  /usr/bin/time -f "%e %M" -o time.txt "$@" >/dev/null 2>&1 || { echo "compare-music: failed: $*" >&2; exit 1; }
  cat time.txt
}
# Best time of three runs, in seconds.
best_time() {
  local best=""
  for _ in 1 2 3; do
    local t
    t=$(run_once "$@" | cut -d' ' -f1)
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
peak_mb() { run_once "$@" | awk '{ printf "%.1f", $2 / 1024 }'; }

ours=$(best_time "$vorna" -q analyse music five.mp3 -o five.desc)
decode=$(best_time ffmpeg -v error -i five.mp3 -f s16le -y /dev/null)
aubio_t=$(best_time aubio tempo five.mp3)

ours1=$(peak_mb "$vorna" -q analyse music one.mp3 -o one.desc)
ours60=$(peak_mb "$vorna" -q analyse music sixty.mp3 -o sixty.desc)
aubio1=$(peak_mb aubio tempo one.mp3)
aubio60=$(peak_mb aubio tempo sixty.mp3)

row() { awk -v n="$1" -v a="$2" -v b="$3" -v g="$4" 'BEGIN { printf "%-44s %10.3f %10.3f %8.2f   %s\n", n, a, b, (b > 0 ? a / b : 0), g }'; }
printf "%-44s %10s %10s %8s   %s\n" "measure" "vorna" "peer" "ratio" "goal"
row "5-min MP3, s (peer: ffmpeg decode to s16le)" "$ours" "$decode" "ratio <= 1.2"
row "5-min MP3, s (peer: aubio tempo)" "$ours" "$aubio_t" "ratio < 1"
growth=$(awk -v a="$ours60" -v b="$ours1" 'BEGIN { printf "%.1f", a - b }')
agrowth=$(awk -v a="$aubio60" -v b="$aubio1" 'BEGIN { printf "%.1f", a - b }')
row "peak RSS 60-min minus 1-min, MB (peer: aubio)" "$growth" "$agrowth" "vorna <= 30 MB"
echo "(peak RSS, MB: vorna $ours1 for 1 min, $ours60 for 60 min; aubio $aubio1 and $aubio60)"
"$vorna" inspect five.desc >five.txt
tempo=$(awk '/"a2"/ { getline; print $3; exit }' five.txt)
echo "(tempo found in the 5-minute file: $tempo bpm; the bursts come every 0.5 s, 120 bpm)"
