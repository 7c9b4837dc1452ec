#!/usr/bin/env bash
# Builds the imaging fuzz harnesses with libFuzzer (clang) and runs each for a bounded time.
#   fuzz/run_fuzzers.sh [seconds-per-harness] [harness...]     (default 60 s; every harness)
# Harnesses run side by side. Crash inputs land in $FUZZ_OUT/artifacts; commit real ones under
# tests/fixtures/imaging/fuzz/ so the test suite keeps replaying them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-60}}"
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -eq 0 ] && harnesses=(jpeg png gif bmp ico tiff tiffcodec webp heif jxr dds raw)
out="${FUZZ_OUT:-/tmp/imaging-fuzz}"
mkdir -p "$out/artifacts"

CC="${CC_FUZZ:-clang-14}" CXX="${CXX_FUZZ:-clang++-14}" cmake -S "$root/fuzz" -B "$out/build" -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$out/build" -j"$(nproc)" --target "${harnesses[@]/%/_fuzzer}" >"$out/build.log" 2>&1 ||
    { tail -30 "$out/build.log"; exit 2; }

run() {
    local h="$1" corpus="$out/corpus/$1"
    mkdir -p "$corpus"
    # Seeds: every committed fixture, whatever its format, plus what earlier runs found.
    find "$root/tests/fixtures/imaging" -type f -exec cp -n {} "$corpus/" \;
    "$out/build/${h}_fuzzer" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$out/artifacts/${h}-" -print_final_stats=1 >"$out/$h.log" 2>&1
}
pids=()
for h in "${harnesses[@]}"; do
    run "$h" &
    pids+=($!)
done
status=0
for i in "${!harnesses[@]}"; do
    h="${harnesses[$i]}"
    if wait "${pids[$i]}"; then result=ok; else result="FAILED (see $out/$h.log, $out/artifacts)"; status=1; fi
    runs=$(grep -E "^stat::number_of_executed_units" "$out/$h.log" | awk '{print $2}')
    echo "$h: ${seconds}s, ${runs:-?} runs, $result"
done
exit $status
