#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# QZV_SANITIZE=address,undefined (or thread) builds and runs the tests under those
# sanitizers in a build folder of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

san="${QZV_SANITIZE:-}"
dir=build
[ -n "$san" ] && dir="build-san-${san//,/-}"
jobs=$(nproc)

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZV_SANITIZE="$san" \
      -DQZV_BUILD_BENCH=$([ -n "$san" ] && echo OFF || echo ON) >/dev/null
if [ -n "$san" ]; then
    # The sanitizer pass needs only what the tests run.
    cmake --build "$dir" -j "$jobs" --target qzv_engine_tests qzv_tests qzv_fx_tests QzVesk_Standalone
else
    cmake --build "$dir" -j "$jobs"
fi
exclude=()
if [ -n "$san" ]; then
    # The leak checker's own record of the thread storage that loaded plug-in
    # libraries allocate (the fixture's, the effect's) can hold a bad range,
    # depending only on how the process is laid out, and its last pass then
    # faults reading it ("Tracer caught signal 11"); that storage is reachable
    # from each thread's own block through the heap, which it reads anyway.
    export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0"
    # Real hosts load the plug-ins into their own, uninstrumented processes,
    # which cannot take a sanitized library; the plain pass runs them.
    exclude=(-E '^hosts\.')
fi
if [[ "$san" == *thread* ]]; then
    # The loaded plug-in and the standalone run the framework's own threads,
    # which are not built for the thread sanitizer and so cannot be judged by it;
    # so do the instruments the hosting tests load (the fixture, Debian's LV2
    # synthesizers).
    # The slot's own concurrency is judged with the test's own instruments
    # (SlotConcurrency). The framework's standalone shell, built in a test for
    # its Italian texts, runs the framework's JACK device threads.
    exclude=(-E '^(FxPlugin\.|PluginState\.|system\.|hosts\.|Hosted|InstrumentState\.|InstrumentMenu\.|Scan\.|layerhost\.|StandaloneShell\.|editor\.framework_texts)')
fi
if [ -z "$san" ]; then
    # Every benchmark once, briefly, so none rots unnoticed; the figures are not
    # judged here. Any home or settings folder they touch is a temporary one.
    home=$(mktemp -d)
    for runner in "$dir"/qzv_bench "$dir"/qzv_fx_bench; do
        [ -x "$runner" ] || continue
        if ! HOME="$home" XDG_CONFIG_HOME="$home/.config" "$runner" --benchmark_min_time=0.001 \
                >"$home/bench.log" 2>&1; then
            cat "$home/bench.log"
            echo "FAIL: benchmark runner $(basename "$runner")"
            rm -rf "$home"
            exit 1
        fi
        echo "benchmarks: $(grep -c '^BM_' "$home/bench.log") ran in $(basename "$runner")"
    done
    rm -rf "$home"
fi
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 "${exclude[@]}"
