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
# Flash files as the sites had them, short and small: an odd size (Screen
# Video, which codes any size), a 12 fps 4:3 Sorenson clip with 11 kHz mono
# MP3, and H.264 at 25 fps in 16:9 and at 29.97 fps in 4:3.
make flash_odd.flv -f lavfi -i "testsrc=size=201x147:rate=25:duration=0.6" \
  -f lavfi -i "sine=sample_rate=22050:duration=0.6" -c:v flashsv -c:a libmp3lame -ar 22050 -f flv
make flash_12fps.flv -f lavfi -i "testsrc=size=160x120:rate=12:duration=0.6" \
  -f lavfi -i "sine=sample_rate=11025:duration=0.6" -c:v flv1 -c:a libmp3lame -ar 11025 -ac 1 -f flv
make flash_25fps.flv -f lavfi -i "testsrc=size=256x144:rate=25:duration=0.6" \
  -f lavfi -i "sine=sample_rate=44100:duration=0.6" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f flv
make flash_2997fps.flv -f lavfi -i "testsrc=size=160x120:rate=30000/1001:duration=0.6" \
  -f lavfi -i "sine=sample_rate=44100:duration=0.6" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f flv
# A key picture every 5 s only, for seeks that must decode forward from one.
make keyframes5s.flv -f lavfi -i "testsrc=size=160x120:rate=25:duration=12" -c:v flv1 -g 125 -an -f flv
# A calm first half and a busy second half: single-pass rate control misses
# the asked bit rate on it, two passes meet it.
make calm_busy.avi -f lavfi -i "testsrc2=size=320x240:rate=25:duration=4" \
  -f lavfi -i "mandelbrot=size=320x240:rate=25,trim=duration=4" \
  -filter_complex "[0:v][1:v]concat=n=2:v=1[v]" -map "[v]" -c:v mpeg4 -q:v 2 -f avi
# A busy 640x480 picture at 25 fps: far more than 300 kbit/s of detail.
make busy_640x480.avi -f lavfi -i "testsrc2=size=640x480:rate=25:duration=1" -c:v mpeg4 -q:v 5 -f avi
# Nellymoser sound at 22 050 Hz beside the pictures, as Flash recorders wrote it.
make flv1_nellymoser.flv -f lavfi -i "$video" -f lavfi -i "sine=frequency=440:duration=2" \
  -c:v flv1 -b:v 300k -c:a nellymoser -ar 22050 -f flv
# Flash video whose streams fit devices as they are: H.264 High 4.0 at 640x480
# and 29.97 fps with AAC at 48 kHz (the PS3's H.264 entry), 3 s.
make h264_high_aac48k.flv -f lavfi -i "testsrc2=size=640x480:rate=30000/1001:duration=3" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" \
  -c:v libx264 -preset veryfast -profile:v high -level 4.0 -pix_fmt yuv420p -g 30 -c:a aac -b:a 96k -f flv
# A short PCM tone with a plain header, for header damage.
make tone.wav -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=0.2" -c:a pcm_s16le -f wav
# Two text subtitles: 0.5 s to 1.5 s and 2 s to 3.25 s.
if [ ! -s subtitles.srt ]; then
  printf '1\n00:00:00,500 --> 00:00:01,500\nFirst line\n\n2\n00:00:02,000 --> 00:00:03,250\nSecond line\n' \
    > tmp.$$.subtitles.srt
  mv tmp.$$.subtitles.srt subtitles.srt
fi
make subtitles.mkv -f lavfi -i "testsrc=size=160x120:rate=25:duration=4" -i subtitles.srt \
  -map 0:v -map 1:s -c:v mpeg4 -c:s srt -f matroska

if [ ! -s truncated.flv ]; then
  head -c 3000 sorenson_mp3.flv > tmp.$$.truncated.flv
  mv tmp.$$.truncated.flv truncated.flv
fi
if [ ! -s bad_framerate.flv ]; then
  # A clean Screen Video file whose metadata says -1 pictures a second, as
  # some Flash-era tools wrote: the double after the "framerate" name becomes -1.0.
  ff -f lavfi -i "testsrc=size=160x120:rate=10:duration=3" -f lavfi -i "sine=sample_rate=22050:duration=3" \
    -c:v flashsv -c:a libmp3lame -ar 22050 -f flv tmp.$$.bad_framerate.flv
  at=$(grep -obUa framerate tmp.$$.bad_framerate.flv | head -1 | cut -d: -f1)
  printf '\xbf\xf0\x00\x00\x00\x00\x00\x00' |
    dd of=tmp.$$.bad_framerate.flv bs=1 seek=$((at + 10)) conv=notrunc status=none
  mv tmp.$$.bad_framerate.flv bad_framerate.flv
fi
[ -e empty.flv ] || : > empty.flv
if [ ! -s random.flv ]; then
  # Noise bytes from a fixed seed: the same file on every machine, which no
  # demuxer takes (bytes from /dev/urandom now and then passed for a lyrics file).
  ff -f lavfi -i "anoisesrc=d=1:c=white:seed=7:r=4096:a=1" -ac 1 -f u8 tmp.$$.random.flv
  mv tmp.$$.random.flv random.flv
fi
if [ ! -s still.jpg ]; then
  ff -f lavfi -i "testsrc=size=160x120:rate=1:duration=1" -frames:v 1 -f image2 tmp.$$.still.jpg
  mv tmp.$$.still.jpg still.jpg
fi
exit 0
