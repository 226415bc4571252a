#!/usr/bin/env bash
# vorna edit beside FFmpeg: a 3-minute 1280x720 music video cut from ten clips.
#
# vorna analyses the music and the clips once (that run is reported too), then
# the timed run plans and renders with every descriptor cached, as a second edit
# of the same footage does. FFmpeg then cuts the very pieces of vorna's plan
# (input seeking to each piece, the same scaling with black bars, the same
# frame rate, libx264 with the same preset and crf, the music as AAC), so the
# two sides do the same decoding, scaling and encoding. Prints wall-clock
# seconds, the speed against real time, and the ratio (FFmpeg / vorna: above 1
# means vorna is faster).
#
#   bench/compare-edit.sh [BUILD_DIR]     (SECONDS_OF_MUSIC=N to change the length)
set -uo pipefail
build=${1:-build-bench}
vorna="$build/bin/vorna"
length=${SECONDS_OF_MUSIC:-180}
[ -x "$vorna" ] || { echo "compare-edit: no $vorna" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "compare-edit: ffmpeg is missing (scripts/install-deps --bench)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "compare-edit: python3 is missing" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The analyses and effects go through the modules of this build, registered in a
# registry of the bench's own.
export VORNA_REGISTRY="$tmp/registry"
"$vorna" -q register "$(dirname "$vorna")/../lib/libsonvex.so" "$(dirname "$vorna")/../lib/liboptrix.so" \
  "$(dirname "$vorna")/../lib/libinkline.so" "$(dirname "$vorna")/../lib/libflash.so" >/dev/null

seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>"$tmp/err" || { sed 's/^/    /' "$tmp/err" >&2; return 1; }
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'
}

# Music: a kick on every beat at 120 bpm, a hat between, over a soft chord;
# the drums come in after 20 seconds.
ffmpeg -nostdin -v error -f lavfi -i "aevalsrc=exprs='0.2*sin(2*PI*220*t)+0.15*sin(2*PI*277*t)+if(gte(t\,20)\, 0.8*sin(2*PI*(50+100*exp(-30*mod(t\,0.5)))*t)*exp(-12*mod(t\,0.5)) + 0.2*sin(2*PI*5000*t)*exp(-60*mod(t+0.25\,0.5))\, 0)':s=44100:d=$length" \
  -ac 2 "$tmp/music.wav" || exit 1

# Ten clips of 24 seconds, each two shots of different lavfi scenes (cut at 11 s).
scenes=(testsrc2 "mandelbrot=s=1280x720" "life=s=1280x720:mold=10:ratio=0.1" smptehdbars "cellauto=s=1280x720:rule=110"
        "gradients=s=1280x720:speed=0.05" rgbtestsrc "testsrc=s=1280x720" "gradients=s=1280x720:c0=red:c1=blue:speed=0.1" "mandelbrot=s=1280x720:start_scale=1")
clips=()
for i in $(seq 0 9); do
  a=${scenes[$i]}
  b=${scenes[$(((i + 3) % 10))]}
  case $a in *=*) ;; *) a="$a=s=1280x720" ;; esac
  case $b in *=*) ;; *) b="$b=s=1280x720" ;; esac
  ffmpeg -nostdin -v error -t 11 -f lavfi -i "$a:r=25" -t 13 -f lavfi -i "$b:r=25" \
    -filter_complex "[0]format=yuv420p,hue=h=$((i * 36))[x];[1]format=yuv420p,negate[y];[x][y]concat=n=2:v=1" \
    -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p "$tmp/clip$i.mp4" || exit 1
  clips+=("$tmp/clip$i.mp4")
done

first=$(seconds "$vorna" --quiet edit "$tmp/music.wav" "${clips[@]}" --dry-run) || exit 1
ours=$(seconds "$vorna" --quiet edit "$tmp/music.wav" "${clips[@]}" -o "$tmp/vorna.mp4" --plan "$tmp/plan.json" \
  --size 1280x720 --fps 25) || exit 1

# The same pieces through FFmpeg.
python3 - "$tmp/plan.json" "$tmp/music.wav" "$tmp/ffmpeg.mp4" >"$tmp/ffargs" <<'EOF' || exit 1
import json, sys
plan = json.load(open(sys.argv[1]))
args, graph, labels = [], [], ""
for i, s in enumerate(plan["segments"]):
    args += ["-ss", "%.4f" % s["sourceIn"], "-t", "%.4f" % (s["end"] - s["start"]), "-i", s["source"]]
    graph.append("[%d:v]scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2,"
                 "fps=25,setsar=1[v%d]" % (i, i))
    labels += "[v%d]" % i
n = len(plan["segments"])
args += ["-i", sys.argv[2]]
graph.append("%sconcat=n=%d:v=1:a=0[v]" % (labels, n))
graph.append("[%d:a]atrim=0:%.4f,afade=t=out:st=%.4f:d=0.5[a]" % (n, plan["duration"], plan["duration"] - 0.5))
args += ["-filter_complex", ";".join(graph), "-map", "[v]", "-map", "[a]", "-c:v", "libx264", "-preset", "veryfast",
         "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac", sys.argv[3]]
print("\n".join(args))
EOF
mapfile -t ffargs <"$tmp/ffargs"
peer=$(seconds ffmpeg -nostdin -v error -y "${ffargs[@]}") || exit 1
segments=$(python3 -c "import json,sys; print(len(json.load(open(sys.argv[1]))['segments']))" "$tmp/plan.json")

printf "%-58s %9s %10s\n" "$length s edit, 1280x720 at 25 fps, ten clips ($segments segments)" "seconds" "x realtime"
printf "%-58s %9s %10s\n" "vorna edit, first analysis of music and clips (--dry-run)" "$first" \
  "$(awk -v l="$length" -v s="$first" 'BEGIN { printf "%.2f", l / s }')"
printf "%-58s %9s %10s\n" "vorna edit, descriptors cached: plan and render" "$ours" \
  "$(awk -v l="$length" -v s="$ours" 'BEGIN { printf "%.2f", l / s }')"
printf "%-58s %9s %10s\n" "ffmpeg, the same pieces concatenated" "$peer" \
  "$(awk -v l="$length" -v s="$peer" 'BEGIN { printf "%.2f", l / s }')"
printf "%-58s %9s\n" "ratio ffmpeg / vorna (above 1: vorna faster)" \
  "$(awk -v a="$peer" -v b="$ours" 'BEGIN { printf "%.2f", a / b }')"
