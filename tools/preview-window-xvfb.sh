#!/usr/bin/env bash
# Runs the on-screen preview window test under Xvfb with a window manager and
# keeps its screenshot. Usage: tools/preview-window-xvfb.sh TEST_PROGRAM SCREENSHOT.png
set -euo pipefail
program=${1:?usage: preview-window-xvfb.sh TEST_PROGRAM SCREENSHOT.png}
shot=${2:?usage: preview-window-xvfb.sh TEST_PROGRAM SCREENSHOT.png}
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp &
pids+=($!)
read -r -t 10 number <&"$fd"
export DISPLAY=:$number
openbox &
pids+=($!)
sleep 1
QT_QPA_PLATFORM=xcb TREVALO_SCREENSHOT=$shot "$program" --gtest_filter='PreviewWindowOnScreen.*'
