#!/usr/bin/env bash
# Whole conversions by Trevalo's engine against the ffmpeg tool on the same job.
# Usage: bench/compare.sh [RUNS]   (builds the release tree first; needs hyperfine)
# The engine should add no measurable cost over the libraries themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
tools/install-deps.sh
command -v hyperfine >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hyperfine
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTREVALO_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target trevalo-cli >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A 20-second Flash video at a common web size, Sorenson video with MP3 sound.
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc2=size=640x360:rate=25:duration=20" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=20" \
  -c:v flv1 -b:v 800k -c:a libmp3lame -b:a 128k -f flv "$work/source.flv"

# The same job both ways: AVI with MPEG-4 video and MP3 sound at the codecs' default settings.
hyperfine --runs "$runs" --warmup 1 \
  --command-name trevalo "build/trevalo-cli $work/source.flv $work/trevalo.avi" \
  --command-name ffmpeg "ffmpeg -nostdin -loglevel error -y -threads 1 -i $work/source.flv -c:v mpeg4 -c:a libmp3lame $work/ffmpeg.avi"
ls -l "$work"/*.avi
