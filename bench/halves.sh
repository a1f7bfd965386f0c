#!/usr/bin/env bash
# What converting the two halves of one file side by side could give, with
# the ffmpeg tool as the oracle: the AVI and WMV jobs from the 720p source,
# cut at the key picture nearest the middle, each half converted by its own
# ffmpeg process with a one-thread decoder, both at once (no waiting between
# the halves, no joining: the best such a design could do), against one
# ffmpeg run of the whole job and against trevalo-cli, in interleaved rounds.
#   bench/halves.sh [RUNS]   (default 5; needs bench/run.sh's release tree and media)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cli=$PWD/build-bench/cli/trevalo-cli
source=$PWD/build-bench/media/hd720.flv
[[ -x $cli && -s $source ]] || { echo "run bench/run.sh first (it builds $cli and makes $source)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The key picture nearest the middle, where the second half starts.
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$source")
cut=$(ffprobe -v error -select_streams v -show_entries packet=pts_time,flags -of csv=p=0 "$source" |
  awk -F, -v mid="$duration" 'BEGIN { mid /= 2 }
    $2 ~ /K/ { d = $1 - mid; if (d < 0) d = -d; if (best == "" || d < bestd) { best = $1; bestd = d } }
    END { print best }')
# The first half stops one picture (25 per second in this source) short of it.
first=$(awk -v cut="$cut" 'BEGIN { printf "%.3f", cut - 0.04 }')

declare -A args=([AVI]="-c:v mpeg4 -b:v 2500k -c:a libmp3lame -b:a 128k|avi|avi"
                 [WMV]="-c:v wmv2 -b:v 2500k -c:a wmav2 -b:a 128k|wmv|wmv")
measure() {  # FILE COMMAND...
  local file=$1; shift
  /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" ||
    { echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time.txt" >>"$file"
}
ff="ffmpeg -nostdin -loglevel error -y"
for ((run = 1; run <= runs; run++)); do
  for job in AVI WMV; do
    IFS='|' read -r fargs ext profile <<<"${args[$job]}"
    measure "$work/$job.one" sh -c "$ff -i '$source' $fargs '$work/one.$ext'"
    measure "$work/$job.halves" sh -c "$ff -threads 1 -i '$source' -t $first $fargs '$work/a.$ext' &
      $ff -threads 1 -ss $cut -i '$source' -an $fargs '$work/b.$ext' & wait"
    measure "$work/$job.trevalo" "$cli" -f "$profile" --quiet --overwrite -o "$work" "$source"
  done
done

echo "cut at the key picture at $cut s; medians of $runs interleaved rounds (wall s, CPU s), ratios per round"
echo "| job | one ffmpeg run | two halves side by side | Trevalo | halves / one | Trevalo / one |"
echo "|---|---|---|---|---|---|"
for job in AVI WMV; do
  python3 - "$job" "$work/$job.one" "$work/$job.halves" "$work/$job.trevalo" <<'EOF'
import statistics, sys
job, *files = sys.argv[1:]
one, halves, ours = ([tuple(map(float, line.split())) for line in open(f)] for f in files)
def figures(rows):
    return "%.2f s, CPU %.2f s" % (statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows))
def ratios(rows):
    r = [a[0] / b[0] for a, b in zip(rows, one)]
    return "%.2fx to %.2fx, median %.2fx" % (min(r), max(r), statistics.median(r))
print("| %s | %s | %s | %s | %s | %s |" % (job, figures(one), figures(halves), figures(ours), ratios(halves), ratios(ours)))
EOF
done
