#!/usr/bin/env bash
# The tests that run conversions on several threads at once (encoders on
# their own threads, tasks side by side, pause and stop over running tasks),
# built with ThreadSanitizer. The FFmpeg libraries are not instrumented: what
# is checked is this program's own sharing between its threads.
#   tools/tsan-tests.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tsan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTREVALO_TSAN=ON -DTREVALO_WERROR=ON -DTREVALO_BUILD_WINDOWS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target test_transcoder test_engine
fixtures=$PWD/$build/fixtures
[ -d "$fixtures" ] || tools/make-fixtures.sh "$fixtures"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp}
# Both programs run, so that a failure of the first does not hide the second's.
status=0
"$build/tests/test_transcoder" --gtest_filter='EncoderWorkerTest.*:TranscodeTest.EncodersOnTheirOwnThreads*:TranscodeTest.TasksSideBySide*:TranscodeTest.Pause*:TranscodeTest.StopDuringAThreadedRun*' || status=1
"$build/tests/test_engine" --gtest_filter='*Thread*:*Stop*:*Pause*:*Final*:EngineLifetimeTest.*:SessionTest.*' || status=1
exit "$status"
