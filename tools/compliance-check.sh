#!/usr/bin/env bash
# Takes a short source through every output format of the console program and
# hands each result to the program that consumes it: dvdauthor for DVD,
# vcdimager and vcd-info for VCD and SVCD, GStreamer's own demuxers for the
# duration of every container, ffprobe and mediainfo for the devices' profile,
# level, frame size, bit rate and brand; the clock of every program stream at
# every quality, read from its pack headers by pack-clock (built beside
# gst-duration); discs from pictures of other shapes than 4:3 and 16:9; and
# sound against picture, measured on the decoded content of
# every format from sources whose sound starts late, whose picture starts
# late, and whose times jump ahead.
# Usage: compliance-check.sh TREVALO_CLI GST_DURATION WORK_FOLDER [FORMAT...]
# (every format of --list-formats when none is named)
set -uo pipefail
cli=${1:?usage: compliance-check.sh TREVALO_CLI GST_DURATION WORK_FOLDER}
gstduration=${2:?}
packclock=$(dirname "$gstduration")/pack-clock
work=${3:?}
shift 3
only="$*"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
probe() { ffprobe -v error -select_streams v:0 -show_entries "stream=$1" -of default=nw=1:nk=1 "$2" | head -1; }

# 4 s of picture and 44.1 kHz sound, with the rates the FLV declares; and the
# same without sound, for the formats that take no audio.
duration=4
ff -f lavfi -i "testsrc=size=320x240:rate=25:duration=$duration" -f lavfi -i "sine=sample_rate=44100:duration=$duration" \
  -ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 96k -f flv source.flv

# Runs in a command substitution: the caller counts its failure.
convert() {  # convert NAME [ARGS...]: prints the output file's name
  local name=$1; shift
  local out="out-$name${1:+-$2}"
  mkdir -p "$out"
  if ! "$cli" --quiet --format "$name" "$@" -o "$out" source.flv >"$out.log" 2>&1; then
    fail "$name $*: the conversion failed: $(tail -2 "$out.log")" >&2
    return 1
  fi
  find "$out" -type f ! -name .trevalo-outputs | head -1
}

# GStreamer's own demuxer reports the duration of the source, within 0.5 s.
check_duration() {  # check_duration NAME DEMUXER FILE
  local reported
  if ! reported=$("$gstduration" "$2" "$3" 2>&1); then fail "$1: $reported"; return; fi
  awk -v r="$reported" -v d="$duration" 'BEGIN { exit !(r - d < 0.5 && d - r < 0.5) }' ||
    fail "$1: $2 reports $reported s for a $duration s source"
}

check_dvd() {  # check_dvd NAME FILE NORM
  local log
  log=$(VIDEO_FORMAT=$3 dvdauthor -o "dvd-$3" -t "$2" 2>&1)
  [ $? -eq 0 ] || { fail "$1 $3: dvdauthor refuses it: $(echo "$log" | grep -m1 ERR)"; return; }
  echo "$log" | grep -q WARN && fail "$1 $3: dvdauthor warns: $(echo "$log" | grep -m1 WARN)"
}

check_vcd() {  # check_vcd NAME FILE NORM TYPE
  local image="image-$1-$3"
  if ! vcdimager -t "$4" -c "$image.cue" -b "$image.bin" "$2" >"$image.log" 2>&1; then
    fail "$1 $3: vcdimager refuses it: $(grep -m1 -i error "$image.log")"; return
  fi
  # An SVCD names its tracks' system; a VCD sets a PAL flag per track.
  local info system
  info=$(vcd-info -q -b "$image.bin" 2>/dev/null)
  system=$(echo "$info" | grep -o -m1 'video: [A-Z]* stream' | awk '{print $2}')
  if [ -z "$system" ]; then
    case $(echo "$info" | awk '/pal flags:/ {print substr($3, 1, 1); exit}') in
      1) system=PAL ;;
      0) system=NTSC ;;
    esac
  fi
  [ "$system" = "$3" ] || fail "$1 $3: vcd-info calls the disc '$system'"
}

# Device limits: codec profile and level, frame size, video bit rate, brand.
check_device() {  # check_device NAME FILE BRAND MAXW MAXH MAXPIXELS MAXKBPS H264PROFILES MAXH264LEVEL
  local name=$1 file=$2 codec profile level width height rate brand
  codec=$(probe codec_name "$file"); profile=$(probe profile "$file"); level=$(probe level "$file")
  width=$(probe width "$file"); height=$(probe height "$file"); rate=$(probe bit_rate "$file")
  brand=$(mediainfo --Inform="General;%CodecID%" "$file" | tr -d ' ')
  [ "$brand" = "$3" ] || fail "$name: brand '$brand', the device expects '$3'"
  { [ "$width" -le "$4" ] && [ "$height" -le "$5" ]; } || fail "$name: ${width}x$height is larger than $4x$5"
  [ "$6" -eq 0 ] || [ $((width * height)) -le "$6" ] || fail "$name: ${width}x$height is above $6 pixels"
  # Rate control may overshoot a little on a 4 s clip; 10 % is the tolerance.
  [ "$7" -eq 0 ] || [ "${rate:-0}" = N/A ] || [ "$rate" -le $(($7 * 1100)) ] || fail "$name: $rate bit/s above $7 kbit/s"
  case $codec in
    h264)
      echo "$8" | tr ',' '\n' | grep -qx "$profile" || fail "$name: H.264 profile '$profile' is not one of $8"
      [ "$level" -le "$9" ] || fail "$name: H.264 level $level above $9" ;;
    mpeg4)
      [ "$profile" = "Simple Profile" ] || fail "$name: MPEG-4 profile '$profile'"
      local mbs=$(( ((width + 15) / 16) * ((height + 15) / 16) )) kbps=$(( ${rate/N\/A/0} / 1100 )) need=1
      for row in "1 99 64" "2 396 128" "3 396 384" "4 1200 4000" "5 1620 8000" "6 3600 12000"; do
        set -- $row
        if [ "$mbs" -le "$2" ] && [ "$kbps" -le "$3" ]; then need=$1; break; fi
      done
      [ "$level" -ge "$need" ] || fail "$name: MPEG-4 signalled at level $level, its size and rate need $need" ;;
    h263)
      # The 3GP muxer signals level 10: sub-QCIF or QCIF at up to 64 kbit/s,
      # and at least 2002/30000 s between pictures. The encoder's rate control
      # holds the limit itself, even on this short clip: no tolerance.
      local fps
      fps=$(probe r_frame_rate "$file")
      { [ "$width" -le 176 ] && [ "$height" -le 144 ] && [ "${rate:-0}" -le 64000 ] &&
        [ $(( ${fps%/*} * 1001 )) -le $(( 15000 * ${fps#*/} )) ]; } ||
        fail "$name: H.263 ${width}x$height at $rate bit/s and $fps fps is beyond level 10" ;;
  esac
}

# The qualities an entry offers, as --list-formats names them ("auto 1 2 3").
qualities_of() {
  "$cli" --list-formats | awk -v n="$1" '$1 == n {f = 1; next} f && /qualities/ {sub(/.*qualities */, ""); gsub(/,/, ""); print; exit}'
}

# A program stream's clock as a player follows it: the rate its packs declare
# covers the rate of its data, its clock references are at most 0.7 s apart
# (the MPEG system standard's limit) and end with the pictures, no sound is
# muxed more than a second ahead of its picture, and GStreamer plays it.
check_program_stream() {  # check_program_stream NAME FILE SECONDS
  local clock seconds problems
  if ! clock=$("$packclock" "$2"); then fail "$1: no pack headers"; return; fi
  seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$2")
  problems=$(echo "$clock" | awk -v b="$(stat -c %s "$2")" -v s="$seconds" -v n="$1" '
    {v[$1] = $2}
    END {
      # The data arrives from the first clock reference on, which runs ahead
      # of the pictures by the preload of the decoder buffer, till the pictures end.
      span = v["last_scr"] - v["first_scr"]
      if (span < s) span = s
      d = b * 8 / span
      if (v["mux_rate_min"] < d) printf "FAIL %s: declares %d bit/s for %d bit/s of data\n", n, v["mux_rate_min"], d
      if (v["max_gap"] > 0.7) printf "FAIL %s: clock references %.2f s apart\n", n, v["max_gap"]
      if (v["last_scr"] > s + 0.5) printf "FAIL %s: the last clock reference is at %.1f s in a %.1f s file\n", n, v["last_scr"], s
    }')
  if [ -n "$problems" ]; then
    echo "$problems"
    failures=$((failures + $(echo "$problems" | wc -l)))
  fi
  local lead
  lead=$(ffprobe -v error -show_entries packet=codec_type,dts_time -of csv=p=0 "$2" | awk -F, '
    $1 == "video" && $2 != "N/A" {v = $2; seen = 1}
    $1 == "audio" && seen && $2 != "N/A" && $2 - v > m {m = $2 - v}
    END {printf "%.2f", m}')
  awk -v l="$lead" 'BEGIN { exit !(l > 1) }' && fail "$1: sound muxed $lead s ahead of its picture"
  local reported
  if ! reported=$("$gstduration" mpegpsdemux "$2" 2>&1); then fail "$1: $reported"; return; fi
  awk -v r="$reported" -v d="$3" 'BEGIN { exit !(r - d < 0.5 && d - r < 0.5) }' ||
    fail "$1: mpegpsdemux reports $reported s for a $3 s source"
}

# The onsets of the flashes (pictures) and beeps (sound) in a file, in the
# times a player gives them: "flash T" and "beep T" lines.
onsets() {  # onsets FILE
  local stats
  stats=$(mktemp)
  if ffprobe -v error -select_streams v -show_entries stream=index -of csv=p=0 "$1" | grep -q .; then
    ffmpeg -nostdin -hide_banner -copyts -i "$1" -filter_complex \
      "[0:v:0]signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=$stats[v];[0:a:0]silencedetect=n=-30dB:d=0.05[a]" \
      -map "[v]" -map "[a]" -f null - 2>&1
  else
    ffmpeg -nostdin -hide_banner -copyts -i "$1" -af silencedetect=n=-30dB:d=0.05 -f null - 2>&1
  fi | awk '/silence_end:/ {for (i = 1; i <= NF; i++) if ($i == "silence_end:") print "beep", $(i + 1)}'
  awk '/pts_time/ {for (i = 1; i <= NF; i++) if ($i ~ /^pts_time:/) t = substr($i, 10)}
       /YAVG/ {split($0, kv, "="); bright = kv[2] > 128; if (bright && !was) print "flash", t; was = bright}' "$stats"
  rm -f "$stats"
}

# Every flash has its beep within 75 ms, and at least Pairs of them are
# found; a file without pictures has its beeps as far apart as the source's.
check_sync() {  # check_sync NAME FILE PAIRS BEEP-INTERVALS
  local verdict
  verdict=$(onsets "$2" | awk -v n="$1" -v want="$3" -v gaps="$4" '
    $1 == "flash" {fl[++nf] = $2}
    $1 == "beep" {be[++nb] = $2}
    END {
      if (nf == 0) {
        k = split(gaps, g, " ")
        if (nb < k + 1) { printf "%s: %d beeps, %d wanted\n", n, nb, k + 1; exit }
        for (i = 1; i <= k; i++) {
          d = be[i + 1] - be[i] - g[i]
          if (d * d > 0.075 * 0.075) { printf "%s: beep %d comes %.3f s after the one before, %s s in the source\n", n, i + 1, be[i + 1] - be[i], g[i]; exit }
        }
        exit
      }
      pairs = 0; worst = 0
      for (i = 1; i <= nf; i++) {
        best = 1e9
        for (j = 1; j <= nb; j++) if ((be[j] - fl[i]) ^ 2 < best ^ 2) best = be[j] - fl[i]
        if (best ^ 2 >= 1) continue
        pairs++
        if (best ^ 2 > worst ^ 2) worst = best
      }
      if (pairs < want) printf "%s: %d flashes with their beep, %d wanted\n", n, pairs, want
      else if (worst ^ 2 > 0.075 ^ 2) printf "%s: a beep %+.3f s from its flash\n", n, worst
    }')
  [ -z "$verdict" ] || fail "$verdict"
}

demuxer_of() {
  case $1 in
    *.mpeg | *.mpg) echo mpegpsdemux ;;
    *.avi) echo avidemux ;;
    *.wmv) echo asfdemux ;;
    *.mp4 | *.mov | *.3gp | *.3g2) echo qtdemux ;;
  esac
}

formats=${only:-$("$cli" --list-formats | awk 'NR > 1 && /^[a-z0-9]/ {print $1}')}
[ -n "$formats" ] || { echo "FAIL no formats listed"; exit 1; }
for name in $formats; do
  case $name in
    vcd | svcd | dvd)
      for norm in PAL NTSC; do
        file=$(convert "$name" --tv-type "${norm,,}") || { failures=$((failures + 1)); continue; }
        case $name in
          dvd) check_dvd "$name" "$file" "$norm" ;;
          vcd) check_vcd "$name" "$file" "$norm" vcd2 ;;
          svcd) check_vcd "$name" "$file" "$norm" svcd ;;
        esac
      done
      continue ;;
  esac
  file=$(convert "$name") || { failures=$((failures + 1)); continue; }
  demuxer=$(demuxer_of "$file")
  [ -z "$demuxer" ] || check_duration "$name" "$demuxer" "$file"
  case $name in
    ipod* | iphone) check_device "$name" "$file" M4V 640 480 0 2500 "Baseline,Constrained Baseline" 30 ;;
    psp | psp-h264) check_device "$name" "$file" MSNV 480 272 0 0 "Baseline,Constrained Baseline,Main" 30 ;;
    ps3 | ps3-h264) check_device "$name" "$file" MSNV 1920 1080 0 0 "Baseline,Constrained Baseline,Main,High" 41 ;;
    3gp)
      check_device "$name" "$file" 3gp4 352 288 0 0 "" 0
      # QCIF, H.263's largest size at level 10, is where its rate is tightest.
      if file=$(convert "$name" --size 176x144); then
        check_device "$name 176x144" "$file" 3gp4 176 144 0 0 "" 0
      else
        failures=$((failures + 1))
      fi ;;
    3g2) check_device "$name" "$file" 3g2a 352 288 0 0 "" 0 ;;
  esac
done
# Program streams at every quality from a busy 720p picture, which the
# encoders cannot bring down to the low qualities' rates.
if [ -z "$only" ] || echo " $only " | grep -Eq ' (mpeg1|mpeg2|vcd|svcd|dvd) '; then
  ff -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=$duration" -f lavfi -i "sine=sample_rate=44100:duration=$duration" \
    -vf noise=alls=20:allf=t -ac 2 -c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p -c:a aac -b:a 96k -f flv busy720.flv
  for name in mpeg1 mpeg2 vcd svcd dvd; do
    [ -z "$only" ] || echo " $only " | grep -q " $name " || continue
    for quality in $(qualities_of "$name"); do
      out="ps-$name-$quality"
      mkdir -p "$out"
      if ! "$cli" --quiet --format "$name" --quality "$quality" -o "$out" busy720.flv >"$out.log" 2>&1; then
        fail "$name quality $quality from 720p: the conversion failed: $(tail -2 "$out.log")"; continue
      fi
      check_program_stream "$name quality $quality from 720p" "$(find "$out" -type f ! -name .trevalo-outputs | head -1)" "$duration"
    done
  done
fi

# Disc players know 4:3 and 16:9 pictures only: a phone's 176x144 and a
# film's 2.4:1 are authored without a word from dvdauthor or vcdimager.
for shape in 176x144 480x200; do
  echo " $only " | grep -Eq ' (dvd|svcd) ' || [ -z "$only" ] || continue
  ff -f lavfi -i "testsrc=size=$shape:rate=25:duration=$duration" -f lavfi -i "sine=sample_rate=44100:duration=$duration" \
    -ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f flv "shape-$shape.flv"
  for name in dvd svcd; do
    [ -z "$only" ] || echo " $only " | grep -q " $name " || continue
    for norm in PAL NTSC; do
      out="shape-$name-$shape-$norm"
      mkdir -p "$out"
      if ! "$cli" --quiet --format "$name" --tv-type "${norm,,}" -o "$out" "shape-$shape.flv" >"$out.log" 2>&1; then
        fail "$name $norm from $shape: the conversion failed: $(tail -2 "$out.log")"; continue
      fi
      file=$(find "$out" -type f ! -name .trevalo-outputs | head -1)
      case $name in
        dvd) check_dvd "$name from $shape" "$file" "$norm" ;;
        svcd)
          if ! vcdimager -t svcd -c "$out.cue" -b "$out.bin" "$file" >"$out.vcd.log" 2>&1; then
            fail "$name $norm from $shape: vcdimager refuses it: $(grep -m1 -i error "$out.vcd.log")"
          elif grep -qi -m1 'warn' "$out.vcd.log"; then
            fail "$name $norm from $shape: vcdimager warns: $(grep -m1 -i warn "$out.vcd.log")"
          fi ;;
      esac
    done
  done
done

# Lip-sync: a white flash and a 1 kHz beep every two seconds, with the sound
# starting 0.52 s after the picture, the picture 0.52 s after the sound, and
# both streams jumping from 4 s to 30 s (a pause to keep, in sound and picture).
flash="color=black:size=176x144:rate=25:duration=10,drawbox=color=white:t=fill:enable='lt(mod(t,2),0.12)'"
beep="sine=frequency=1000:sample_rate=44100:duration=10,volume=0:enable='gte(mod(t,2),0.12)'"
sync_source() {  # sync_source NAME FILTERS
  ff -f lavfi -i "$flash" -f lavfi -i "$beep" -filter_complex "$2" -map "[v]" -map "[a]" -ac 2 -c:v libx264 \
    -preset ultrafast -pix_fmt yuv420p -c:a aac -f flv "$1.flv"
}
sync_source late-sound "[0:v]null[v];[1:a]atrim=start=0.52[a]"
sync_source late-picture "[0:v]trim=start=0.52[v];[1:a]anull[a]"
sync_source jump "[0:v]setpts='if(gte(T,4),PTS+26/TB,PTS)'[v];[1:a]asetpts='if(gte(T,4),PTS+26*SR,PTS)'[a]"
for name in $formats; do
  # Elementary video streams carry no sound to keep in step.
  case $name in m1v | m2v) continue ;; esac
  for source in late-sound late-picture jump; do
    out="sync-$name-$source"
    mkdir -p "$out"
    if ! "$cli" --quiet --format "$name" -o "$out" "$source.flv" >"$out.log" 2>&1; then
      fail "$name from $source: the conversion failed: $(tail -2 "$out.log")"; continue
    fi
    case $source in
      jump) intervals="28 2 2" ;;
      *) intervals="2 2 2" ;;
    esac
    check_sync "$name from $source" "$(find "$out" -type f ! -name .trevalo-outputs | head -1)" 4 "$intervals"
  done
done

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
