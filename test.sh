#!/usr/bin/env bash
# Runs every test: the Release suite (unit tests, the end-to-end tests through
# our VST3 test host and the tests on a virtual X display, both under xvfb-run),
# the unit tests again under AddressSanitizer+UBSan (all but the widget tests and
# the reverb's long arithmetic runs), the threaded suites under ThreadSanitizer,
# and a bounded fuzzing run of the file and state readers.
# Needs what install.sh installs. Set VANTREL_QUICK=1 to run only the Release suite.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
fuzz_seconds=${VANTREL_FUZZ_SECONDS:-45}

step() { echo; echo "=== $* ($(date +%H:%M:%S))"; }

step "Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" -LE long

[ "${VANTREL_QUICK:-0}" = 1 ] && exit 0

sanitizer_tree() {
    local dir=$1 sanitizer=$2; shift 2
    CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
        -DVANTREL_SANITIZE="$sanitizer" -DVANTREL_BENCH=OFF -DVANTREL_HOST_TESTS=OFF "$@" > /dev/null
}

step "AddressSanitizer + UBSan build and tests"
sanitizer_tree build-asan address -DVANTREL_FUZZ=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j"$jobs"

step "Fuzzing kit files, host states, MIDI patterns and MIDI mapping files for ${fuzz_seconds} s each, ${jobs} at a time"
build-asan/tests/fuzz/vantrel_fuzz_seeds build-asan   # small real kits, pictures, states and patterns
fuzz_failed=0
fuzz_pids=()
for target in kit state midi map; do
    binary=build-asan/tests/fuzz/vantrel_fuzz_${target}
    corpus=build-asan/fuzz-corpus-$target
    mkdir -p "$corpus"
    cp tests/fuzz/corpus-$target/* "$corpus/"
    # Each target runs single-threaded for the full time; the targets share the cores.
    ASAN_OPTIONS=detect_leaks=0 "$binary" -seed=1 -max_total_time="$fuzz_seconds" -max_len=16384 -rss_limit_mb=4096 \
        -timeout=20 -print_final_stats=1 -artifact_prefix="build-asan/fuzz-$target-" "$corpus" \
        > "build-asan/fuzz-$target.log" 2>&1 &
    fuzz_pids+=("$!:$target")
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
done
for entry in "${fuzz_pids[@]}"; do
    target=${entry#*:}
    if ! wait "${entry%%:*}"; then
        fuzz_failed=1
        echo "--- vantrel_fuzz_$target failed:"
        tail -n 60 "build-asan/fuzz-$target.log"
    else
        grep -E '^stat::number_of_executed_units|^Done' "build-asan/fuzz-$target.log" | sed "s/^/$target: /" || true
    fi
done
[ "$fuzz_failed" = 0 ] || { echo "A fuzz target failed; its input is in build-asan/fuzz-<target>-*"; exit 1; }

step "ThreadSanitizer build and tests"
sanitizer_tree build-tsan thread
tsan_tests="vantrel_engine_tests vantrel_strip_tests vantrel_modelling_tests vantrel_state_tests vantrel_editor_tests vantrel_reverb_tests vantrel_reverb_thread_tests"
cmake --build build-tsan -j"$jobs" --target $tsan_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir build-tsan -j"$jobs" -R "^($(echo $tsan_tests | tr ' ' '|'))\$"

step "All test stages passed"
