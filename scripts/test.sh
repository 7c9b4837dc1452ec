#!/usr/bin/env bash
# Sets up, builds and runs the tests: the whole suite, the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the thread-heavy tests under
# ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/setup.sh"
"$root/scripts/check_format.sh"

"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure

"$root/scripts/build.sh" "$root/build-asan" address
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure

"$root/scripts/build.sh" "$root/build-tsan" thread
if ctest --test-dir "$root/build-tsan" -N -L threads | grep -q "Total Tests: [1-9]"; then
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$root/build-tsan" -j "$jobs" -L threads --output-on-failure
fi
