#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, with
# the programs that consume our outputs (disc authoring, GStreamer, mediainfo).
# Quick when everything is already there.
set -euo pipefail
# libqt6svg6 carries the SVG image plug-in that draws the program icon;
# dpkg-dev, desktop-file-utils, appstream and lintian make and check the
# Debian package.
packages=(g++ cmake make libgtest-dev libbenchmark-dev dpkg-dev desktop-file-utils appstream lintian
  libavcodec-dev libavformat-dev libavfilter-dev libavutil-dev libswscale-dev libswresample-dev
  ffmpeg qt6-base-dev libqt6svg6 xvfb xauth openbox x11-apps x11-utils xdotool
  dvdauthor vcdimager mediainfo gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-ugly gstreamer1.0-plugins-bad)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
