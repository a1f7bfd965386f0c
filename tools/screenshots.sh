#!/usr/bin/env bash
# Starts the program under Xvfb with a window manager, adds two generated
# files, converts them, and saves screenshots of the main window, the options
# dialog with Advanced open, the finished list and the end-of-run message into
# the folder given. Then converts a long file with Preview on (the preview
# window over the running conversion, the quit question during the run), kills
# the program and starts it again (the offer to restore the list), and opens
# the guide, the settings and the About window, and the question Clear All
# asks while rows wait. Last, with a read-only file system mounted for the
# program alone (unshare), it chooses a read-only output folder, stops a run,
# deletes a source and converts again (the missing source, the run's end).
# Every shot is made once per screen size, into a folder named after it.
#   tools/screenshots.sh OUTPUT_FOLDER [BUILD_FOLDER]
# SCREEN_SIZES (default "1366x768 1920x1080") and SCREENSHOT_DISPLAY (default
# 55) change the screens and the X display number.
set -euo pipefail
out=${1:?usage: tools/screenshots.sh OUTPUT_FOLDER [BUILD_FOLDER]}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$here/build}
program=$build/ui/windows/trevalo
display=:${SCREENSHOT_DISPLAY:-55}
mkdir -p "$out"
out=$(cd "$out" && pwd)
# The program is built with the sanitizers; the libraries' own lasting
# allocations are not ours to report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tools/lsan.supp}

work=$(mktemp -d)
pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
cleanup() {
  stop_all
  rm -rf "$work"
}
trap cleanup EXIT
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=120" \
  -c:v flv1 -an "$work/long.flv"
# Two files whose long names differ only in their extensions.
first=$work/summer-holiday-at-the-lake-with-the-whole-family.flv
second=$work/summer-holiday-at-the-lake-with-the-whole-family.swf
for file in "$first" "$second"; do
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=320x240:rate=25:duration=8" \
    -f lavfi -i "sine=frequency=440:duration=8" -c:v flv1 -c:a libmp3lame -ar 44100 "$file"
done
# Two files long enough to be stopped in the middle.
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=640x360:rate=25:duration=30" \
  -f lavfi -i "sine=frequency=330:duration=30" -c:v flv1 -c:a libmp3lame -ar 44100 "$work/interview.flv"

# One GetImage of the whole screen, as the display shows it (Xvfb's own
# framebuffer file agrees). Not xwd: on this Xvfb its pictures show Qt's
# dialogs as black boxes (with -root, and with -id of any window around
# them), although the screen shows them. Every window here has the root's
# 24-bit visual, so it is not GetImage's rule for windows of other depths.
shot() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -f x11grab -draw_mouse 0 -video_size "$screen" \
    -i "$display" -frames:v 1 "$shots/$1.png"
  echo "saved $shots/$1.png"
}
wait_window() {  # name; prints the window id
  for _ in $(seq 150); do
    if id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$id" ]; then echo "$id"; return; fi
    sleep 0.2
  done
  echo "no window named $1" >&2; return 1
}
wait_long() {  # name; as wait_window, for the end of a whole run
  for _ in $(seq 900); do
    if id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$id" ]; then echo "$id"; return; fi
    sleep 0.2
  done
  echo "no window named $1" >&2; return 1
}
wait_exit() {  # pid
  for _ in $(seq 150); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.2; done
  echo "the program $1 did not end" >&2; return 1
}
# The program is a debug build with sanitizers on a busy machine: windows
# need a moment to paint after they appear.
settle() { sleep "${1:-2}"; }
# Opens a menu's entry in the window given, shoots the window it opens, closes it.
menu_shot() {  # main_window menu_key entry_key title_pattern shot_name
  local window
  xdotool windowactivate --sync "$1" key "$2"
  settle 1
  xdotool key "$3"
  window=$(wait_window "$4")
  settle
  shot "$5"
  xdotool windowactivate --sync "$window" key Escape
  settle 1
}

one_screen() {  # WIDTHxHEIGHT
  shots=$out/$1
  screen=$1
  mkdir -p "$shots"
  # A home of its own, so that the user's settings are neither read nor changed.
  export HOME=$work/home-$1 XDG_CONFIG_HOME=$work/home-$1/.config
  mkdir -p "$HOME/Videos"
  Xvfb "$display" -screen 0 "$1x24" -nolisten tcp &
  pids+=($!)
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox &
  pids+=($!)
  sleep 1

  "$program" "$first" "$second" &
  pids+=($!)
  local firstrun=$!
  local main dialog
  main=$(wait_window '^Trevalo$')
  dialog=$(wait_window '^Output Options')
  settle 3
  shot 1-options-dialog
  xdotool windowactivate --sync "$dialog" key alt+a
  settle
  shot 2-options-dialog-advanced
  xdotool windowactivate --sync "$dialog" key Return
  settle
  shot 3-main-window
  xdotool windowactivate --sync "$main" key ctrl+Return
  # Without a notification service the window says itself that the run has
  # ended, in a message box that has to be answered before anything else.
  local done_box
  done_box=$(wait_window '^Trevalo: conversion')
  settle
  shot 4-finished-list-and-message
  xdotool windowactivate --sync "$done_box" key Return
  settle 1
  xdotool windowactivate --sync "$main" key ctrl+q
  wait_exit "$firstrun"

  # A long file with Preview on: the preview window over the running conversion.
  "$program" "$work/long.flv" &
  pids+=($!)
  local running=$!
  main=$(wait_window '^Trevalo$')
  dialog=$(wait_window '^Output Options')
  settle
  xdotool windowactivate --sync "$dialog" key Return
  settle
  xdotool windowactivate --sync "$main" key ctrl+Return
  settle 1
  # Preview on from the Conversion menu, during the run.
  xdotool windowactivate --sync "$main" key alt+c
  settle 1
  xdotool key v
  wait_window '^long.flv - ' >/dev/null || { shot 5-no-preview-window; return 1; }
  settle 3
  shot 5-preview-over-running-conversion
  # The quit question during the run, above the preview.
  xdotool windowactivate --sync "$main" key ctrl+q
  wait_window '^Trevalo$' >/dev/null
  settle
  shot 6-quit-question-during-run
  xdotool key Escape
  settle 1
  # Killed in the middle of the run; the next start offers the list back.
  kill -9 "$running"
  wait "$running" 2>/dev/null || true
  "$program" &
  pids+=($!)
  local restarted=$!
  wait_window '^Trevalo$' >/dev/null
  settle 3
  shot 7-restore-offer-after-kill
  xdotool key y
  settle
  shot 8-restored-list
  # The windows the Help and Settings menus open.
  local window
  xdotool windowactivate --sync "$main" key F1
  window=$(wait_window '^Trevalo User Guide$')
  settle
  shot 9-user-guide
  xdotool windowactivate --sync "$window" key Escape
  settle 1
  menu_shot "$main" alt+s s '^Settings$' 10-settings-dialog
  menu_shot "$main" alt+h a '^About Trevalo$' 11-about
  # Clear All asks while rows are not converted (the restored list has some).
  menu_shot "$main" alt+f l '^Trevalo$' 12-clear-all-question
  kill "$restarted"
  wait "$restarted" 2>/dev/null || true
  read_only_and_missing_source
  stop_all
}

# A read-only output folder, and a source deleted between two runs.
read_only_and_missing_source() {
  export HOME=$work/home-$screen-2 XDG_CONFIG_HOME=$work/home-$screen-2/.config
  mkdir -p "$HOME/Videos" "$work/read-only"
  cp "$work/interview.flv" "$work/interview-part-1.flv"
  cp "$work/interview.flv" "$work/interview-part-2.flv"
  # The read-only file system is the program's alone: its own mount namespace.
  unshare -m sh -c 'mount -t tmpfs -o ro,size=64k tmpfs "$1" && shift && exec "$@"' sh "$work/read-only" \
    "$program" "$work/interview-part-1.flv" "$work/interview-part-2.flv" &
  pids+=($!)
  local running=$! main dialog chooser box
  main=$(wait_window '^Trevalo$')
  dialog=$(wait_window '^Output Options')
  settle
  xdotool windowactivate --sync "$dialog" key Return
  settle
  # Settings > Output Folder..., the read-only folder typed into the chooser.
  xdotool windowactivate --sync "$main" key alt+s
  settle 1
  xdotool key o
  chooser=$(wait_window '^Select Output Folder')
  settle
  xdotool windowactivate --sync "$chooser" type --delay 20 "$work/read-only"
  xdotool key Return
  settle
  # The chooser may have opened the folder instead of choosing it.
  if xdotool search --onlyvisible --name '^Select Output Folder' >/dev/null 2>&1; then
    xdotool key Return
    settle
  fi
  shot 13-read-only-folder-refused
  xdotool key Return
  settle 1
  # A run stopped in the middle, the end said in words.
  xdotool windowactivate --sync "$main" key ctrl+Return
  sleep 4
  xdotool windowactivate --sync "$main" key ctrl+period
  box=$(wait_long '^Trevalo: conversion')
  settle
  shot 14-stopped-run-message
  xdotool windowactivate --sync "$box" key Return
  settle 1
  # The first source is deleted; Convert says so, and the rest converts.
  rm "$work/interview-part-1.flv"
  xdotool windowactivate --sync "$main" key ctrl+Return
  settle
  shot 15-missing-source-message
  xdotool key Return
  box=$(wait_long '^Trevalo: conversion')
  settle
  shot 16-run-with-missing-source-ended
  xdotool windowactivate --sync "$box" key Return
  settle 1
  kill "$running"
  wait "$running" 2>/dev/null || true
}

for size in ${SCREEN_SIZES:-1366x768 1920x1080}; do
  one_screen "$size"
done
