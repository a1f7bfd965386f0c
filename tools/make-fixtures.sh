#!/usr/bin/env bash
# Makes the small test media from the ffmpeg tool's synthetic sources.
# Usage: make-fixtures.sh OUTPUT_FOLDER. Files already there are kept.
set -euo pipefail
out=${1:?usage: make-fixtures.sh OUTPUT_FOLDER}
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
video="testsrc=size=320x240:rate=25:duration=2"
audio="sine=frequency=440:sample_rate=44100:duration=2"

make() {  # make NAME ARGS...: builds NAME once, atomically
  local name=$1; shift
  [ -s "$name" ] && return 0
  local tmp="tmp.$$.$name"
  ff "$@" "$tmp"
  mv "$tmp" "$name"
}

make sorenson_mp3.flv -f lavfi -i "$video" -f lavfi -i "$audio" \
  -c:v flv1 -b:v 300k -c:a libmp3lame -ar 44100 -b:a 64k -f flv
make h264_aac.flv -f lavfi -i "$video" -f lavfi -i "$audio" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 64k -f flv
make video.f4v -f lavfi -i "$video" -f lavfi -i "$audio" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 64k -f mp4
make audio.f4a -f lavfi -i "$audio" -c:a aac -b:a 64k -f mp4
make movie.swf -f lavfi -i "$video" -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=2" \
  -c:v flv1 -c:a libmp3lame -ar 22050 -f swf
make video_only.flv -f lavfi -i "$video" -c:v flv1 -an -f flv
make audio_only.flv -f lavfi -i "$audio" -c:a libmp3lame -f flv
make ntsc.flv -f lavfi -i "testsrc=size=320x240:rate=30000/1001:duration=1" -c:v flv1 -an -f flv

if [ ! -s truncated.flv ]; then
  head -c 3000 sorenson_mp3.flv > tmp.$$.truncated.flv
  mv tmp.$$.truncated.flv truncated.flv
fi
[ -e empty.flv ] || : > empty.flv
if [ ! -s random.flv ]; then
  head -c 4096 /dev/urandom > tmp.$$.random.flv
  mv tmp.$$.random.flv random.flv
fi
if [ ! -s still.jpg ]; then
  ff -f lavfi -i "testsrc=size=160x120:rate=1:duration=1" -frames:v 1 -f image2 tmp.$$.still.jpg
  mv tmp.$$.still.jpg still.jpg
fi
exit 0
