#!/usr/bin/env bash
# Whole conversions by trevalo-cli against the ffmpeg tool on the same jobs,
# each with its default threading, in interleaved runs; prints per job the
# medians of wall time, CPU time, peak memory and cores busy (CPU / wall) of
# each side and their ratios (Trevalo / ffmpeg).
#   bench/run.sh [RUNS]     (RUNS >= 1, default 3; builds a release tree in build-bench/)
# Sources (generated once, kept in build-bench/media, never in git):
#   - a 60 s 640x480 Sorenson + MP3 Flash video (a cheap test pattern);
#   - a 60 s 400x300 Sorenson + MP3 Flash video at 15 pictures a second;
#   - a 60 s 1280x720 H.264 + AAC Flash video with temporal noise (grain),
#     as the Flash video people have today;
#   - a 60 s 640x480 29.97 fps H.264 (High, level 4.0) + 48 kHz AAC Flash video
#     that fits the PS3's H.264 entry as it is, for its copy job;
#   - 40 clips of 3 s (Sorenson + MP3) for the batch against `xargs -P <cores>`.
# Environment:
#   BENCH_LOCK=FILE   each round runs under flock on FILE (a machine shared with
#                     builds: nothing else of the lock's users runs meanwhile)
#   BENCH_PARTS=...   which parts run, of: sorenson hd copy batch windows
#                     (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
parts=" ${BENCH_PARTS:-sorenson hd copy batch windows} "
want() { [[ $parts == *" $1 "* ]]; }
tools/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTREVALO_BUILD_TESTS=OFF -DTREVALO_BUILD_BENCH=ON >/dev/null
# The build takes the lock like any build on a shared machine.
build=(cmake --build build-bench -j"$(nproc)" --target trevalo-cli trevalo-add-files-bench trevalo-window-convert-bench)
if [[ -n ${BENCH_LOCK:-} ]]; then flock "$BENCH_LOCK" "${build[@]}" >/dev/null; else "${build[@]}" >/dev/null; fi
cli=$PWD/build-bench/cli/trevalo-cli
adder=$PWD/build-bench/bench/trevalo-add-files-bench
windows=$PWD/build-bench/bench/trevalo-window-convert-bench
cores=$(nproc)

media=$PWD/build-bench/media
mkdir -p "$media"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# Each source is made under a temporary name and renamed when complete, so an
# interrupted run never leaves half a source in the cache.
make_source() {  # NAME FFMPEG-ARGUMENTS... (the output's arguments last, without the file)
  local name=$1; shift
  [[ -s $media/$name ]] && return
  ff "$@" -f flv "$media/$name.tmp"
  mv "$media/$name.tmp" "$media/$name"
}
# Flash video as it was: Sorenson video with MP3 sound.
sorenson_flv() {  # NAME SECONDS
  make_source "$1" -f lavfi -i "testsrc2=size=640x480:rate=25:duration=$2" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$2" \
    -c:v flv1 -b:v 800k -c:a libmp3lame -b:a 128k
}
# Older Flash video at 15 pictures a second, as webcams and screen recordings
# gave it: a PAL target repeats most of its pictures.
low_rate_flv() {  # NAME SECONDS
  make_source "$1" -f lavfi -i "testsrc2=size=400x300:rate=15:duration=$2" \
    -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=$2" \
    -c:v flv1 -b:v 500k -c:a libmp3lame -b:a 64k
}
# Flash video as it is now: 720p H.264 (x264's High profile, B-frames) with
# AAC; the noise changes every picture, as film grain does, so that the
# decoder and the encoder work as on real footage, not on a still pattern.
hd_flv() {  # NAME SECONDS
  make_source "$1" -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=$2,noise=alls=12:allf=t+u" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$2" \
    -c:v libx264 -preset veryfast -b:v 2500k -pix_fmt yuv420p -c:a aac -b:a 128k
}
# Flash video that the PS3's H.264 entry takes as it is: 640x480 at 29.97 fps,
# High profile within level 4.1, AAC at 48 kHz; grain as in the 720p source.
ps3_flv() {  # NAME SECONDS
  make_source "$1" -f lavfi -i "testsrc2=size=640x480:rate=30000/1001:duration=$2,noise=alls=12:allf=t+u" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$2" \
    -c:v libx264 -preset veryfast -profile:v high -level 4.0 -b:v 1500k -pix_fmt yuv420p -c:a aac -b:a 128k
}
sorenson_flv long.flv 60
low_rate_flv low15.flv 60
hd_flv hd720.flv 60
ps3_flv ps3.flv 60
mkdir -p "$media/batch" "$media/clips"
for i in 1 2 3 4 5 6 7 8; do sorenson_flv "batch/part$i.flv" 15; done
for i in $(seq -w 1 40); do sorenson_flv "clips/clip$i.flv" 3; done
mkdir -p "$work/many"
for i in $(seq 1 100); do ln -s "$media/batch/part1.flv" "$work/many/file$i.flv"; done

# One measured command: appends "wall cpu maxrss_kb" to FILE.
measure() {  # FILE COMMAND...
  local file=$1; shift
  rm -rf "$work/out"; mkdir -p "$work/out"
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" ||
    { echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time.txt" >>"$file"
}
median() {  # FILE COLUMN
  cut -d' ' -f"$2" "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# Runs a round under the shared lock when one is named.
lock_round() {
  if [[ -n ${BENCH_LOCK:-} ]]; then exec {lockfd}>"$BENCH_LOCK"; flock "$lockfd"; fi
}
unlock_round() {
  if [[ -n ${BENCH_LOCK:-} ]]; then flock -u "$lockfd"; exec {lockfd}>&-; fi
}

# Encoding jobs: name | source | trevalo-cli arguments | ffmpeg output arguments
# giving the same streams (codecs, size, rate, bit rates, as ffprobe shows
# them in the trevalo output) | output extension
jobs=()
want sorenson && jobs+=(
  "AVI MPEG-4+MP3|long.flv|-f avi|-c:v mpeg4 -b:v 800k -c:a libmp3lame -b:a 128k|avi"
  "MP4 H.264+AAC|long.flv|-f ipod-h264|-r 2997/125 -c:v libx264 -profile:v baseline -b:v 800k -c:a aac -b:a 128k|mp4"
  "MPEG-2 DVD|long.flv|-f dvd|-target pal-dvd|mpg"
  "WMV|long.flv|-f wmv|-c:v wmv2 -b:v 800k -c:a wmav2 -b:a 128k|wmv"
  "3GP|long.flv|-f 3gp|-s 128x96 -r 15000/1001 -c:v h263 -b:v 64k -c:a aac -ar 8000 -ac 1 -b:a 7400|3gp"
  "MPEG-2 DVD|low15.flv|-f dvd|-target pal-dvd|mpg"
)
want hd && jobs+=(
  "AVI MPEG-4+MP3|hd720.flv|-f avi|-c:v mpeg4 -b:v 2500k -c:a libmp3lame -b:a 128k|avi"
  "MPEG-2 DVD|hd720.flv|-f dvd|-target pal-dvd|mpg"
  "WMV|hd720.flv|-f wmv|-c:v wmv2 -b:v 2500k -c:a wmav2 -b:a 128k|wmv"
  "PSP H.264|hd720.flv|-f psp-h264|-s 320x176 -r 2997/200 -c:v libx264 -profile:v main -b:v 1500k -c:a aac -ar 48000 -b:a 128k|mp4"
  "MP3|hd720.flv|-f mp3|-vn -c:a libmp3lame -b:a 128k|mp3"
)
# Jobs whose streams fit the target as they are: Trevalo with its defaults
# copies them; the tool once re-encoding with its own defaults, once copying
# (-c copy). name | source | trevalo-cli arguments | output extension
copies=()
want copy && copies+=(
  "H.264+AAC FLV to MOV|hd720.flv|-f mov|mov"
  "H.264+AAC FLV to PS3 H264|ps3.flv|-f ps3-h264|mp4"
  "MP3 FLV to MP3|long.flv|-f mp3|mp3"
)
batch_jobs=("AVI|-f avi|-c:v mpeg4 -b:v 800k -c:a libmp3lame -b:a 128k|avi" "MP3|-f mp3|-vn -c:a libmp3lame -b:a 128k|mp3")

for ((run = 1; run <= runs; run++)); do
  lock_round
  # Interleaved: the tools take turns on every job of every run.
  for i in "${!jobs[@]}"; do
    IFS='|' read -r name source targs fargs ext <<<"${jobs[$i]}"
    measure "$work/t$i" "$cli" $targs --quiet --overwrite -o "$work/out" "$media/$source"
    measure "$work/f$i" ffmpeg -nostdin -loglevel error -y -i "$media/$source" $fargs "$work/out/ffmpeg.$ext"
  done
  for i in "${!copies[@]}"; do
    IFS='|' read -r name source targs ext <<<"${copies[$i]}"
    measure "$work/ct$i" "$cli" $targs --quiet --overwrite -o "$work/out" "$media/$source"
    measure "$work/cf$i" ffmpeg -nostdin -loglevel error -y -i "$media/$source" "$work/out/ffmpeg.$ext"
    measure "$work/cc$i" ffmpeg -nostdin -loglevel error -y -i "$media/$source" -c copy "$work/out/ffmpeg.$ext"
  done
  if want batch; then
    for i in "${!batch_jobs[@]}"; do
      IFS='|' read -r name targs fargs ext <<<"${batch_jobs[$i]}"
      measure "$work/bt$i" "$cli" $targs --quiet --overwrite -j auto -o "$work/out" "$media"/clips/*.flv
      # The tool's shell loop, one process a file, as many at once as there are cores.
      measure "$work/bf$i" sh -c 'ls "$1"/clips/*.flv | xargs -P "$2" -I{} sh -c '\''exec ffmpeg -nostdin -loglevel error -y -i "$0" '"$fargs"' "$1/$(basename "$0" .flv).'"$ext"'"'\'' {} "$3"' \
        sh "$media" "$cores" "$work/out"
    done
    measure "$work/batch_auto" "$cli" -f avi --quiet --overwrite -j auto -o "$work/out" "$media"/batch/*.flv
    measure "$work/batch_one" "$cli" -f avi --quiet --overwrite -j 1 -o "$work/out" "$media"/batch/*.flv
  fi
  if want windows; then
    QT_QPA_PLATFORM=offscreen "$adder" "$work"/many/*.flv 2>/dev/null | awk '{ print $(NF - 1) }' >>"$work/add"
    # The AVI job from the windows (from Convert to the end of the run) against the console program
    # (its whole run less its start: loading the libraries, timed on a file that does not exist).
    rm -rf "$work/out"; mkdir -p "$work/out"
    QT_QPA_PLATFORM=offscreen "$windows" "$work/out" "$media/long.flv" 2>/dev/null | awk '{ print $(NF - 4), $(NF - 1) }' >>"$work/window"
    measure "$work/console" "$cli" -f avi --quiet --overwrite -o "$work/out" "$media/long.flv"
    measure "$work/console_start" sh -c '"$0" -f avi --quiet -o "$1" "$2" || true' "$cli" "$work/out" "$work/missing.flv"
  fi
  unlock_round
done

# "wall s, CPU s, memory MB, cores busy" of a measurement file's medians.
figures() {  # FILE
  awk -v w="$(median "$1" 1)" -v c="$(median "$1" 2)" -v m="$(median "$1" 3)" \
    'BEGIN { printf "%.2f | %.2f | %.0f | %.2f", w, c, m / 1024, (w > 0 ? c / w : 0) }'
}
ratios() {  # FILE-A FILE-B
  for col in 1 2 3; do
    awk -v a="$(median "$1" $col)" -v b="$(median "$2" $col)" 'BEGIN { printf " %.2fx |", (b > 0 ? a / b : 0) }'
  done
}

echo "$(date -u +%Y-%m-%d) $cores cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); median of $runs interleaved runs"
echo "Figures: wall s | CPU s | peak memory MB | cores busy; ratios Trevalo / tool (wall, CPU, memory)"
if ((${#jobs[@]})); then
  echo
  printf '| job | source | Trevalo wall | CPU | MB | cores | ffmpeg wall | CPU | MB | cores | wall | CPU | memory |\n'
  printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
  for i in "${!jobs[@]}"; do
    IFS='|' read -r name source _ _ _ <<<"${jobs[$i]}"
    printf '| %s | %s | %s | %s |%s\n' "$name" "$source" "$(figures "$work/t$i")" "$(figures "$work/f$i")" \
      "$(ratios "$work/t$i" "$work/f$i")"
  done
fi
if ((${#copies[@]})); then
  echo
  printf '| job | Trevalo wall | CPU | MB | cores | re-encoding wall | CPU | MB | cores | -c copy wall | CPU | MB | cores | wall / re-encoding | wall / -c copy |\n'
  printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
  for i in "${!copies[@]}"; do
    IFS='|' read -r name _ _ _ <<<"${copies[$i]}"
    printf '| %s | %s | %s | %s |' "$name" "$(figures "$work/ct$i")" "$(figures "$work/cf$i")" "$(figures "$work/cc$i")"
    awk -v t="$(median "$work/ct$i" 1)" -v f="$(median "$work/cf$i" 1)" -v c="$(median "$work/cc$i" 1)" \
      'BEGIN { printf " %.3fx | %.2fx |\n", t / f, t / c }'
  done
fi
if want batch; then
  echo
  printf '| batch of 40 clips of 3 s | Trevalo -j auto wall | CPU | MB | cores | xargs -P %s ffmpeg wall | CPU | MB | cores | wall | CPU | memory |\n' "$cores"
  printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
  for i in "${!batch_jobs[@]}"; do
    IFS='|' read -r name _ _ _ <<<"${batch_jobs[$i]}"
    printf '| %s | %s | %s |%s\n' "$name" "$(figures "$work/bt$i")" "$(figures "$work/bf$i")" "$(ratios "$work/bt$i" "$work/bf$i")"
  done
  awk -v a="$(median "$work/batch_auto" 1)" -v o="$(median "$work/batch_one" 1)" \
    'BEGIN { printf "batch of eight 15 s files, -j auto against -j 1: %.2fx faster (%.1f s against %.1f s)\n", o / a, a, o }'
fi
if want windows; then
  echo "adding 100 files to the main window: $(median "$work/add" 1) s"
  awk -v w="$(median "$work/window" 1)" -v c="$(median "$work/console" 1)" -v s="$(median "$work/console_start" 1)" \
      -v wc="$(median "$work/window" 2)" -v cc="$(median "$work/console" 2)" -v sc="$(median "$work/console_start" 2)" \
    'BEGIN { printf "AVI job from the windows against the console program: wall %.2fx (%.2f s against %.2f s), CPU %.2fx (%.2f s against %.2f s)\n", w / (c - s), w, c - s, wc / (cc - sc), wc, cc - sc }'
fi
