#!/usr/bin/env bash
# Fails when a source file includes a folder above its own. The folders are
# layers, lowest first; a file may include its own folder and those listed for
# it. The front ends reach the libraries through the engine and the probe,
# never through ffmpeg/, and the console knows nothing of the windows' model.
# Usage: tools/check-layers.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# folder: the folders below it that it may include
layers='
plugins:
base:
ffmpeg: base
probe: ffmpeg base
setup: plugins ffmpeg base
transcoder: plugins setup ffmpeg base
engine: plugins probe transcoder setup ffmpeg base
profiles: base
ui/model: profiles base
ui/windows: ui/model profiles engine probe plugins transcoder setup base
cli: profiles engine probe plugins transcoder setup base
'

folders=$(awk -F: 'NF { print $1 }' <<<"$layers")
files=()
for folder in $folders; do
  [ -d "$folder" ] && while IFS= read -r f; do files+=("$f"); done < <(find "$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
done
[ ${#files[@]} -eq 0 ] && { echo "layers: no source files under $root" >&2; exit 1; }

grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "${files[@]}" | awk -v layers="$layers" '
  function layer(path,   top) {
    if (path ~ /^ui\/model\//) return "ui/model"
    if (path ~ /^ui\/windows\//) return "ui/windows"
    top = path; sub(/\/.*/, "", top)
    return (top in allowed) && path ~ /\// ? top : ""
  }
  BEGIN {
    n = split(layers, rows, "\n")
    for (i = 1; i <= n; i++) if (rows[i] ~ /:/) {
      name = rows[i]; sub(/:.*/, "", name)
      rest = rows[i]; sub(/^[^:]*:/, "", rest)
      allowed[name] = " " rest " "
    }
  }
  {
    file = $0; sub(/:.*/, "", file)
    line = $0; sub(/^[^:]*:/, "", line); sub(/:.*/, "", line)
    target = $0; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
    from = layer(file); to = layer(target)
    if (to == "" || to == from) next
    if (index(allowed[from], " " to " ") == 0) {
      printf "%s:%s: includes %s: %s/ may not include %s/\n", file, line, target, from, to > "/dev/stderr"
      bad = 1
    }
  }
  END { exit bad }
' && echo "layers: every include points down"
