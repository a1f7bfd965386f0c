#!/usr/bin/env bash
# Whole conversions by trevalo-cli against the ffmpeg tool on the same jobs,
# each with its default threading, in interleaved runs; prints per job the
# median ratios (Trevalo / ffmpeg) of wall time, CPU time and peak memory.
# Also: a batch of eight files at -j auto against -j 1, and adding 100 files
# to the main window.
#   bench/run.sh [RUNS]     (RUNS >= 3; builds a release tree in build-bench/)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
tools/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTREVALO_BUILD_TESTS=OFF -DTREVALO_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target trevalo-cli trevalo-add-files-bench trevalo-window-convert-bench >/dev/null
cli=$PWD/build-bench/cli/trevalo-cli
adder=$PWD/build-bench/bench/trevalo-add-files-bench
windows=$PWD/build-bench/bench/trevalo-window-convert-bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# Flash video as users have it: Sorenson video with MP3 sound.
source_flv() {  # NAME SECONDS
  ff -f lavfi -i "testsrc2=size=640x480:rate=25:duration=$2" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$2" \
    -c:v flv1 -b:v 800k -c:a libmp3lame -b:a 128k -f flv "$work/$1"
}
source_flv long.flv 60
mkdir -p "$work/batch" "$work/many"
for i in 1 2 3 4 5 6 7 8; do source_flv "batch/part$i.flv" 15; done
for i in $(seq 1 100); do ln -s "$work/batch/part1.flv" "$work/many/file$i.flv"; done

# One measured command: appends "wall cpu maxrss_kb" to FILE.
measure() {  # FILE COMMAND...
  local file=$1; shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time.txt" >>"$file"
}
median() {  # FILE COLUMN
  cut -d' ' -f"$2" "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# name | trevalo-cli arguments | ffmpeg output arguments giving the same streams (codecs, size,
# rate, bit rates, as ffprobe shows them in the trevalo output) | output extension
jobs=(
  "AVI MPEG-4+MP3|-f avi|-r 29 -c:v mpeg4 -b:v 800k -c:a libmp3lame -b:a 128k|avi"
  "MP4 H.264+AAC|-f ipod-h264|-r 2997/125 -c:v libx264 -b:v 800k -c:a aac -b:a 128k|mp4"
  "MPEG-2 DVD|-f dvd|-target pal-dvd|mpg"
  "WMV|-f wmv|-r 29 -c:v wmv2 -b:v 800k -c:a wmav2 -b:a 128k|wmv"
  "3GP|-f 3gp|-s 128x96 -r 15 -c:v h263 -b:v 224k -c:a aac -ar 8000 -ac 1 -b:a 7400|3gp"
  "MP3|-f mp3|-vn -c:a libmp3lame -b:a 128k|mp3"
)

for ((run = 1; run <= runs; run++)); do
  for i in "${!jobs[@]}"; do
    IFS='|' read -r name targs fargs ext <<<"${jobs[$i]}"
    # Interleaved: the two tools take turns on every job of every run.
    rm -rf "$work/out"; mkdir -p "$work/out"
    measure "$work/t$i" "$cli" $targs --quiet --overwrite -o "$work/out" "$work/long.flv"
    measure "$work/f$i" ffmpeg -nostdin -loglevel error -y -i "$work/long.flv" $fargs "$work/out/ffmpeg.$ext"
  done
  rm -rf "$work/out"; mkdir -p "$work/out"
  measure "$work/batch_auto" "$cli" -f avi --quiet --overwrite -j auto -o "$work/out" "$work"/batch/*.flv
  rm -rf "$work/out"; mkdir -p "$work/out"
  measure "$work/batch_one" "$cli" -f avi --quiet --overwrite -j 1 -o "$work/out" "$work"/batch/*.flv
  rm -rf "$work/out"; mkdir -p "$work/out"
  # One at a time with one thread per codec, as the program ran before its codecs shared the cores.
  measure "$work/batch_single" "$cli" -f avi --quiet --overwrite -j 1 --engine-options threads=1 -o "$work/out" "$work"/batch/*.flv
  QT_QPA_PLATFORM=offscreen "$adder" "$work"/many/*.flv 2>/dev/null | awk '{ print $(NF - 1) }' >>"$work/add"
  # The AVI job from the windows (from Convert to the end of the run) against the console program
  # (its whole run less its start: loading the libraries, timed on a file that does not exist).
  rm -rf "$work/out"; mkdir -p "$work/out"
  QT_QPA_PLATFORM=offscreen "$windows" "$work/out" "$work/long.flv" 2>/dev/null | awk '{ print $(NF - 4), $(NF - 1) }' >>"$work/window"
  rm -rf "$work/out"; mkdir -p "$work/out"
  measure "$work/console" "$cli" -f avi --quiet --overwrite -o "$work/out" "$work/long.flv"
  measure "$work/console_start" sh -c '"$0" -f avi --quiet -o "$1" "$2" || true' "$cli" "$work/out" "$work/missing.flv"
done

echo "$(date -u +%Y-%m-%d) $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); median of $runs interleaved runs"
printf '| job | wall | CPU | peak memory |\n|---|---|---|---|\n'
for i in "${!jobs[@]}"; do
  IFS='|' read -r name _ _ _ <<<"${jobs[$i]}"
  printf '| %s |' "$name"
  for col in 1 2 3; do
    awk -v t="$(median "$work/t$i" $col)" -v f="$(median "$work/f$i" $col)" 'BEGIN { printf " %.2fx |", (f > 0 ? t / f : 0) }'
  done
  echo
done
awk -v a="$(median "$work/batch_auto" 1)" -v o="$(median "$work/batch_one" 1)" \
  'BEGIN { printf "batch of eight, -j auto against -j 1: %.2fx faster (%.1f s against %.1f s)\n", o / a, a, o }'
awk -v a="$(median "$work/batch_auto" 1)" -v o="$(median "$work/batch_single" 1)" \
  'BEGIN { printf "batch of eight, -j auto against one at a time with one thread per codec: %.2fx faster (%.1f s against %.1f s)\n", o / a, a, o }'
for run in auto one single; do
  printf 'batch CPU use, %s: %.0f%% of one core\n' "$run" "$(awk -v w="$(median "$work/batch_$run" 1)" -v c="$(median "$work/batch_$run" 2)" 'BEGIN { print 100 * c / w }')"
done
echo "adding 100 files to the main window: $(median "$work/add" 1) s"
awk -v w="$(median "$work/window" 1)" -v c="$(median "$work/console" 1)" -v s="$(median "$work/console_start" 1)" \
    -v wc="$(median "$work/window" 2)" -v cc="$(median "$work/console" 2)" -v sc="$(median "$work/console_start" 2)" \
  'BEGIN { printf "AVI job from the windows against the console program: wall %.2fx (%.2f s against %.2f s), CPU %.2fx (%.2f s against %.2f s)\n", w / (c - s), w, c - s, wc / (cc - sc), wc, cc - sc }'
