#!/usr/bin/env bash
# Makes the Debian package from a build folder with CPack and checks it as a
# user's system would see it: its files, its dependencies (the libraries the
# programs link, found with objdump, and the FFmpeg libraries they open at run
# time, each mapped to its Debian package by dpkg's own records), the desktop
# entry (desktop-file-validate), the AppStream metadata (appstreamcli) and,
# where lintian is installed, Debian's policy.
#   tools/package-check.sh BUILD_FOLDER VERSION
# The package is made in a temporary folder; the build folder is left as it is.
set -euo pipefail
build=$(cd "${1:?usage: tools/package-check.sh BUILD_FOLDER VERSION}" && pwd)
version=${2:?usage: tools/package-check.sh BUILD_FOLDER VERSION}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "FAILED: cpack could not make the package" >&2; exit 1; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAILED: cpack made ${#debs[@]} packages" >&2; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

# ---- the control fields
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = trevalo ] || fail "the package is called $(field Package)"
[ "$(field Version)" = "$version" ] || fail "the package's version is $(field Version), the project's $version"
depends=$(field Depends)
echo "Depends: $depends"
# The names in the Depends line, without versions.
depends_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/^ *//; s/ *$//' | sort -u)
needs() {  # package why
  grep -qx "$1" <<<"$depends_names" || fail "Depends lacks $1 ($2)"
}

# ---- the files
dpkg-deb --contents "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' > "$work/contents"
app_id=$(sed -n 's|^/usr/share/applications/\(.*\)\.desktop$|\1|p' "$work/contents")
[ -n "$app_id" ] || fail "no desktop entry under /usr/share/applications"
for file in /usr/bin/trevalo /usr/bin/trevalo-cli \
  /usr/share/man/man1/trevalo.1.gz /usr/share/man/man1/trevalo-cli.1.gz \
  /usr/share/bash-completion/completions/trevalo-cli \
  "/usr/share/applications/$app_id.desktop" "/usr/share/metainfo/$app_id.metainfo.xml" \
  "/usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
  /usr/share/doc/trevalo/copyright /usr/share/doc/trevalo/changelog.gz; do
  grep -qx "$file" "$work/contents" || fail "the package lacks $file"
done
dpkg-deb -x "$deb" "$work/root"

# ---- the dependencies
# What the programs link, as the dynamic section records it, in this
# architecture's library folders.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for program in trevalo trevalo-cli; do
  for library in $(objdump -p "$work/root/usr/bin/$program" | awk '$1 == "NEEDED" { print $2 }'); do
    owner=$(dpkg -S "*/$multiarch/$library" 2>/dev/null | grep -v '^diversion' | head -1 | cut -d: -f1) || true
    if [ -z "$owner" ]; then fail "no installed package holds $library, which $program links"; continue; fi
    needs "$owner" "$program links $library"
  done
done
# What the engine opens at run time: lib<name>.so.<major>, by the headers'
# major version, as the loader asks for it.
include=$(dirname "$(dirname "$(find /usr/include -path '*/libavcodec/avcodec.h' -print -quit)")")
for library in avcodec avformat avfilter avutil swscale swresample; do
  upper=$(tr a-z A-Z <<<"$library")
  major=$(awk -v name="LIB${upper}_VERSION_MAJOR" '$1 == "#define" && $2 == name { print $3; exit }' \
    "$include/lib$library"/version*.h)
  soname=lib$library.so.$major
  owner=$(dpkg -S "*/$multiarch/$soname" 2>/dev/null | head -1 | cut -d: -f1) || true
  if [ -z "$owner" ]; then fail "no installed package holds $soname"; continue; fi
  needs "$owner" "the engine opens $soname"
done
needs libqt6svg6 "the SVG plug-ins draw the program's icon"
needs qt6-qpa-plugins "the X11 platform plug-in opens the window"

# ---- the desktop entry and the metadata
desktop=$work/root/usr/share/applications/$app_id.desktop
metainfo=$work/root/usr/share/metainfo/$app_id.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate found problems in $app_id.desktop"
grep -qx 'Exec=trevalo %F' "$desktop" || fail "the desktop entry does not pass the files it opens"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry's icon is not the installed one"
for type in video/x-flv video/mp4 application/x-shockwave-flash; do
  grep -q "^MimeType=.*$type;" "$desktop" || fail "the desktop entry does not open $type"
done
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli found problems in the metadata"
grep -q "<id>$app_id</id>" "$metainfo" || fail "the metadata's id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metadata does not launch $app_id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata has no release $version"
zcat "$work/root/usr/share/doc/trevalo/changelog.gz" | head -1 | grep -q "^trevalo ($version)" ||
  fail "the changelog's first entry is not version $version"

# ---- Debian's policy
if command -v lintian > /dev/null; then
  lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian found errors"
else
  echo "lintian is not installed: Debian's policy is not checked"
fi

if ((failures)); then
  echo "$failures problem(s) with $(basename "$deb")" >&2
  exit 1
fi
echo "the package is sound"
