#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. Every stage runs even when an earlier one failed (a stage
# that needs a build that failed is marked as not run); a line per stage says how
# it went, and the script exits non-zero when any stage failed.
set -uo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh || { echo "test.sh: the packages could not be installed" >&2; exit 1; }

summary=()
failed=0
# stage NAME COMMAND...: runs the command and notes how it went.
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  if "$@"; then
    summary+=("passed   $name ($((SECONDS - start)) s)")
    return 0
  fi
  summary+=("FAILED   $name ($((SECONDS - start)) s)")
  failed=1
  return 1
}
skipped() { summary+=("not run  $1 (it needs: $2)"); failed=1; }

build=build-test
configure_and_build() {
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTREVALO_SANITIZE=ON -DTREVALO_WERROR=ON >/dev/null && cmake --build "$build" -j"$(nproc)"
}
run_ctest() {
  QT_QPA_PLATFORM=offscreen \
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
    LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp:print_suppressions=0} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
}

stage "layer check" tools/check-layers.sh
if stage "build with sanitizers" configure_and_build; then
  stage "no FFmpeg library linked" tools/check-no-ffmpeg-link.sh "$build"
  stage "every test (ctest)" run_ctest
else
  skipped "no FFmpeg library linked" "the build"
  skipped "every test (ctest)" "the build"
fi
# The conversions that run on several threads at once, under ThreadSanitizer.
stage "threaded runs under ThreadSanitizer" tools/tsan-tests.sh build-test-tsan

echo
echo "test.sh: stages"
for line in "${summary[@]}"; do echo "  $line"; done
exit "$failed"
