#!/usr/bin/env bash
# Fails when any binary of the build links an FFmpeg library: the engine opens
# them at run time.
set -euo pipefail
build=${1:-build}
bad=0
while IFS= read -r -d '' f; do
  if readelf -d "$f" 2>/dev/null | grep -qE 'NEEDED.*lib(avcodec|avformat|avutil|avfilter|swscale|swresample|avdevice|postproc)'; then
    echo "links an FFmpeg library at build time: $f" >&2
    bad=1
  fi
done < <(find "$build" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)
exit $bad
