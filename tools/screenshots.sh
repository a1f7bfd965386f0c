#!/usr/bin/env bash
# Starts the program under Xvfb with a window manager, adds two generated
# files, converts them, and saves screenshots of the main window, the options
# dialog with Advanced open, and the finished list into the folder given. Then
# converts a long file with Preview on (the preview window over the running
# conversion, the quit question during the run), kills the program and starts
# it again (the offer to restore the list).
#   tools/screenshots.sh OUTPUT_FOLDER [BUILD_FOLDER]
set -euo pipefail
out=${1:?usage: tools/screenshots.sh OUTPUT_FOLDER [BUILD_FOLDER]}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$here/build}
program=$build/ui/windows/trevalo
display=:${SCREENSHOT_DISPLAY:-55}
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A home of its own, so that the user's settings are neither read nor changed.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME/Videos"
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=120" \
  -c:v flv1 -an "$work/long.flv"
for name in first second; do
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=320x240:rate=25:duration=8" \
    -f lavfi -i "sine=frequency=440:duration=8" -c:v flv1 -c:a libmp3lame -ar 44100 "$work/$name.flv"
done

Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox &
pids+=($!)
sleep 1

shot() {
  xwd -root -silent >"$work/shot.xwd"
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/shot.xwd" "$out/$1.png"
  echo "saved $out/$1.png"
}
wait_window() {  # name; prints the window id
  for _ in $(seq 100); do
    if id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$id" ]; then echo "$id"; return; fi
    sleep 0.2
  done
  echo "no window named $1" >&2; return 1
}

"$program" "$work/first.flv" "$work/second.flv" &
pids+=($!)
first=$!
main=$(wait_window '^Trevalo$')
dialog=$(wait_window '^Output Options')
sleep 1
shot 1-options-dialog
xdotool windowactivate --sync "$dialog" key alt+a
sleep 1
shot 2-options-dialog-advanced
xdotool windowactivate --sync "$dialog" key Return
sleep 1
shot 3-main-window
xdotool windowactivate --sync "$main" key ctrl+Return
# The run ends when the title no longer shows a percentage.
sleep 1
for _ in $(seq 300); do
  xdotool getwindowname "$main" | grep -q '%' || break
  sleep 0.2
done
sleep 3
shot 4-finished-list
xdotool windowactivate --sync "$main" key ctrl+q
for _ in $(seq 100); do kill -0 "$first" 2>/dev/null || break; sleep 0.2; done

# A long file with Preview on: the preview window over the running conversion.
"$program" "$work/long.flv" &
pids+=($!)
running=$!
main=$(wait_window '^Trevalo$')
dialog=$(wait_window '^Output Options')
xdotool windowactivate --sync "$dialog" key Return
sleep 2
xdotool windowactivate --sync "$main" key ctrl+Return
sleep 1
# Preview on from the Conversion menu, during the run.
xdotool windowactivate --sync "$main" key alt+c
sleep 0.5
xdotool key v
wait_window '^long.flv - ' >/dev/null || { shot 5-no-preview-window; exit 1; }
sleep 2
shot 5-preview-over-running-conversion
# The quit question during the run, above the preview.
xdotool windowactivate --sync "$main" key ctrl+q
sleep 1.5
shot 6-quit-question-during-run
xdotool key Escape
sleep 1
# Killed in the middle of the run; the next start offers the list back.
kill -9 "$running"
sleep 1
"$program" &
pids+=($!)
wait_window '^Trevalo$' >/dev/null
sleep 2
shot 7-restore-offer-after-kill
xdotool key y
sleep 2
shot 8-restored-list
