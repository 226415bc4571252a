#!/usr/bin/env bash
# vorna render beside FFmpeg filters: the same raw 1280x720 frames go through
# each effect and through the nearest FFmpeg filter; both sides decode the same
# file and write the same uncompressed output (YUV4MPEG, 4:2:0) into /dev/null
# (through a symbolic link named .y4m: vorna writes a device in place), so the
# difference is the work of the whole run, start-up included. FFmpeg runs on
# one thread, like the effects (vorna overlaps its decoding, the effect and its
# encoding on threads of their own). Each side runs RUNS times, alternately,
# and its best time counts. Prints frames per second of each side and their
# ratio (ours / peer: above 1 means vorna is faster) against the goal of 1.
#
#   bench/compare-render.sh [BUILD_DIR]     (FRAMES=N to change the clip length, RUNS=N the runs per side)
set -uo pipefail
build=${1:-build-bench}
vorna="$build/bin/vorna"
frames=${FRAMES:-60}
runs=${RUNS:-3}
goal=1.00
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -x "$vorna" ] || { echo "compare-render: no $vorna" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "compare-render: ffmpeg is missing (scripts/install-deps --bench)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The effect modules of this build, in a registry of the bench's own.
export VORNA_REGISTRY="$tmp/registry"
"$vorna" -q register "$(dirname "$vorna")/../lib/libinkline.so" "$(dirname "$vorna")/../lib/libflash.so" >/dev/null || exit 1
ln -s /dev/null "$tmp/out.y4m"
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1280x720:rate=25" -frames:v "$frames" \
  -c:v rawvideo -pix_fmt bgra "$tmp/in.nut" || exit 1
ffmpeg -nostdin -v error -f lavfi -i "color=c=white@0.0:size=96x96,format=rgba,drawbox=x=8:y=8:w=80:h=80:color=red@0.8:t=fill" \
  -frames:v 1 "$tmp/logo.png" || exit 1

# Seconds a command takes (wall clock), or nothing when it fails.
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>"$tmp/err" || { sed 's/^/    /' "$tmp/err" >&2; return 1; }
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}
fps() { awk -v n="$frames" -v s="$1" 'BEGIN { if (s > 0) printf "%.1f", n / s; else print "-" }'; }
# The smaller of two times (either may be empty: failed).
least() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "") print b; else if (b == "" || a < b) print a; else print b }'; }

ours() {  # alias, --set arguments...
  local alias=$1; shift
  local sets=()
  for s in "$@"; do sets+=(--set "$s"); done
  seconds "$vorna" --quiet render "$tmp/in.nut" -o "$tmp/out.y4m" --effect "$alias" "${sets[@]}"
}
peer() {  # filter graph ("" for none)
  if [ -z "$1" ]; then
    seconds ffmpeg -nostdin -v error -y -threads 1 -filter_threads 1 -filter_complex_threads 1 -i "$tmp/in.nut" -pix_fmt yuv420p "$tmp/out.y4m"
  else
    seconds ffmpeg -nostdin -v error -y -threads 1 -filter_threads 1 -filter_complex_threads 1 -i "$tmp/in.nut" -i "$tmp/logo.png" -filter_complex "$1" -pix_fmt yuv420p \
      "$tmp/out.y4m"
  fi
}

known=$("$vorna" render --list-effects | awk '/^[^ ]/ { print $1 }')
has() { grep -qx "$1" <<<"$known"; }

printf "%-34s %10s  %-66s %10s %7s  %s\n" "vorna (1280x720, $frames frames)" "fps" "FFmpeg peer" "fps" "ratio" \
  "goal (best of $runs runs each)"
row() {  # label, peer filter, alias, sets...
  local label=$1 filter=$2 alias=$3
  shift 3
  if ! has "$alias"; then
    printf "%-34s %10s  %-66s\n" "$label" "absent" "(no \"$alias\" effect built in)"
    return
  fi
  local a="" b="" x k failedA=0 failedB=0
  for ((k = 0; k < runs; k++)); do
    if x=$(ours "$alias" "$@"); then a=$(least "$a" "$x"); else failedA=1; fi
    if x=$(peer "$filter"); then b=$(least "$b" "$x"); else failedB=1; fi
  done
  [ $failedA = 1 ] && a=""
  [ $failedB = 1 ] && b=""
  local fa fb ratio="-" verdict=""
  fa=$([ -n "$a" ] && fps "$a" || echo failed)
  fb=$([ -n "$b" ] && fps "$b" || echo failed)
  if [ -n "$a" ] && [ -n "$b" ]; then
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", b / a }')
    verdict=$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r >= g) ? "met (>= " g ")" : "below " g }')
  fi
  printf "%-34s %10s  %-66s %10s %7s  %s\n" "$label" "$fa" "${filter:-(decode + write only)}" "$fb" "$ratio" "$verdict"
}

# The floor: decoding and writing alone, no filter on either side.
printf "%-34s %10s  %-66s %10s\n" "(floor: decode + write)" "-" "(none)" "$(fps "$(peer "")")"
row "film XOR (XORValue 1)" "negate" film EffectType=7 XORValue=1
row "film Posterize" "lutrgb=r='bitand(val,224)':g='bitand(val,224)':b='bitand(val,224)'" film EffectType=2
row "film GrainyGray" "hue=s=0" film EffectType=16
row "film Grainy" "noise=alls=20:allf=t" film EffectType=15
row "film Zoom" "crop=iw*0.8:ih*0.8,scale=1280:720" film EffectType=6 PercentageZoom=0.2
row "film Color" "colorchannelmixer=rr=1:gg=0.7:bb=0.4" film EffectType=1 FlashColor=0xFFB266
row "text caption" "drawtext=fontfile=$font:text='vorna caption':fontsize=36:fontcolor=white:x=(w-tw)/2:y=h-60" \
  text "TextString=vorna caption"
row "image logo" "[0:v][1:v]overlay=W-w-10:10" image "ImagePath=$tmp/logo.png" HorizAlign=2 VertAlign=0

# Every other effect of the catalogue with its initial settings, without a peer.
for alias in $known; do
  case $alias in film | text | image) continue ;; esac
  a=$(ours "$alias") || a=""
  printf "%-34s %10s  %-66s\n" "$alias (initial settings)" "$([ -n "$a" ] && fps "$a" || echo failed)" "(no peer)"
done
