#!/usr/bin/env bash
# Builds the imaging fuzz harnesses with libFuzzer (clang) and runs each for a bounded time.
#   fuzz/run_fuzzers.sh [seconds-per-harness] [harness...]     (default 60 s; every harness)
# Harnesses run side by side, at most FUZZ_JOBS (default 6) at once. Crash inputs land in
# $FUZZ_OUT/artifacts; commit real ones under tests/fixtures/imaging/fuzz/ so the test suite
# keeps replaying them. The build needs clang 16 or later (std::source_location) and its
# libFuzzer and OpenMP runtimes: clang-16 libclang-rt-16-dev libomp-16-dev, installed through
# scripts/setup.sh when missing (unless CC_FUZZ names another compiler).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-60}}"
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -eq 0 ] &&
    harnesses=(jpeg png gif bmp ico tiff tiffcodec webp heif jxr dds raw wic metadata xmp iptc irb load)
out="${FUZZ_OUT:-/tmp/imaging-fuzz}"
build="${FUZZ_BUILD:-$out/build}"
jobs="${FUZZ_JOBS:-6}"
mkdir -p "$out/artifacts"

[ -n "${CC_FUZZ:-}" ] || bash "$root/scripts/setup.sh" clang-16 libclang-rt-16-dev libomp-16-dev

CC="${CC_FUZZ:-clang-16}" CXX="${CXX_FUZZ:-clang++-16}" cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${harnesses[@]/%/_fuzzer}" >"$out/build.log" 2>&1 ||
    { tail -30 "$out/build.log"; exit 2; }

run() {
    local h="$1" corpus="$out/corpus/$1"
    mkdir -p "$corpus"
    # Seeds: every committed fixture, whatever its format, plus what earlier runs found.
    find "$root/tests/fixtures/imaging" -type f -exec cp -n {} "$corpus/" \;
    # jxrlib prints a line for every tag it does not know, gigabytes in a run: left out of the log.
    (set +e; "$build/${h}_fuzzer" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$out/artifacts/${h}-" -print_final_stats=1 2>&1
     echo "exit status $?") | grep -av '^Unrecognized WMPTag' >"$out/$h.log" || true
    if grep -q '^exit status 0$' "$out/$h.log"; then
        echo ok >"$out/$h.status"
    else
        echo "FAILED (see $out/$h.log, $out/artifacts)" >"$out/$h.status"
    fi
}
for h in "${harnesses[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run "$h" &
done
wait
status=0
for h in "${harnesses[@]}"; do
    result=$(cat "$out/$h.status")
    [ "$result" = ok ] || status=1
    runs=$(grep -E "^stat::number_of_executed_units" "$out/$h.log" | awk '{print $2}')
    cov=$(grep -oE "cov: [0-9]+ ft: [0-9]+" "$out/$h.log" | tail -1)
    echo "$h: ${seconds}s, ${runs:-?} runs, ${cov:-?}, $result"
done
exit $status
