#!/usr/bin/env bash
# The layer check passes on the tree and fails, naming the file, on a copy of
# it with one include planted upward or, for a front end, planted into a
# folder it must not reach (ffmpeg/; ui/ from the console).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
for folder in plugins base ffmpeg probe setup transcoder engine profiles ui cli; do
  [ -d "$here/$folder" ] && cp -r "$here/$folder" "$copy/"
done

"$here/tools/check-layers.sh" "$copy" >/dev/null || { echo "FAIL: the tree itself breaks the layers"; exit 1; }

check_planted() {  # file, include
  local file=$1 include=$2 out
  cp "$copy/$file" "$copy/$file.orig"
  printf '#include "%s"\n' "$include" >>"$copy/$file"
  if out=$("$here/tools/check-layers.sh" "$copy" 2>&1); then
    echo "FAIL: $file including $include passed the check"; exit 1
  fi
  grep -q "^$file:[0-9]*: includes $include" <<<"$out" || { echo "FAIL: no line names $file: $out"; exit 1; }
  mv "$copy/$file.orig" "$copy/$file"
}
check_planted base/Text.h engine/FFmpegEngine.h
check_planted setup/Session.h transcoder/RunControl.h
check_planted ffmpeg/FileIO.h setup/Session.h
check_planted ui/model/FileListModel.h engine/FFmpegEngine.h
check_planted engine/FFmpeg.h ui/model/FileListModel.h
check_planted probe/StreamFacts.h engine/FFmpegEngine.h
check_planted setup/Session.h probe/AVProbe.h
check_planted cli/main.cpp ui/model/DisplayText.h
check_planted cli/MediaFacts.cpp ffmpeg/FFmpegApi.h
check_planted ui/windows/PreviewWindow.cpp ffmpeg/LibraryNames.h
echo "layer check: passes on the tree, fails on every planted upward include"
