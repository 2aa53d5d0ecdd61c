#!/usr/bin/env bash
# Builds the "bench" preset, runs every benchmark once and writes docs/benchmarks.md from that
# one run, with the machine it ran on. Every benchmark states its goals; the script ends with
# exit code 1 when a goal was missed (the page says which), 0 when every goal was met.
#   bash scripts/bench.sh
# The benchmarks run on three CPUs (taskset; all of them on a smaller machine), so that the
# figures do not depend on how many CPUs the machine has.
# The GenICam parts run inside a private network namespace that has loopback only: the
# emulator (arv-fake-gv-camera-0.8) listens on 127.0.0.1 and nothing leaves the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/install.sh

# The last three CPUs this process may run on, the whole run held to them (the script starts
# itself again under taskset; LXCAM_BENCH_PINNED names the three CPUs from then on).
if [ -z "${LXCAM_BENCH_PINNED:-}" ] && command -v taskset >/dev/null; then
    allowed=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[-3:])))')
    LXCAM_BENCH_PINNED=$allowed exec taskset -c "$allowed" bash "$PWD/scripts/bench.sh" "$@"
fi

bash scripts/setup.sh bench
command -v python3 >/dev/null || install_packages python3

build=build/bench
bin=$build/bench
results=$build/results
rm -rf "$results"
mkdir -p "$results" docs
# No camera source beyond the simulated ones, no logging settings from the caller.
source scripts/lib/clean-env.sh
clean_env

echo "== frame path"
"$bin/frame_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$results/frame.json" --benchmark_out_format=json
echo "== grabbing, simulated cameras"
"$bin/grab_bench" --benchmark_out="$results/grab.json" --benchmark_out_format=json
echo "== a station on one trigger line (about a minute)"
"$bin/station_bench" --benchmark_out="$results/station.json" --benchmark_out_format=json
echo "== saving with lxcam"
python3 bench/save_bench.py --lxcam "$build/bin/lxcam" --out "$results/save.json"

# The emulator and the consumers on CPUs of their own where there are enough, so that the two
# do not take turns on one CPU.
emulator_cpu=() consumer_cpu=()
cpus=$(nproc)
if command -v taskset >/dev/null && [ "$cpus" -ge 4 ]; then
    emulator_cpu=(taskset -c $((cpus - 1)))
    consumer_cpu=(taskset -c $((cpus - 2)))
fi

aravis_note=""
echo "== through Aravis"
if [ ! -x "$bin/aravis_bench" ]; then
    aravis_note="the benchmark was not built (no Aravis 0.8 development files)"
elif ! command -v arv-fake-gv-camera-0.8 >/dev/null; then
    aravis_note="arv-fake-gv-camera-0.8 (Debian package aravis-tools) is not installed"
else
    unshare_cmd=(unshare -n)
    [ "$(id -u)" -eq 0 ] || unshare_cmd=(unshare -r -n)
    # shellcheck disable=SC2016
    if ! "${unshare_cmd[@]}" bash -c '
        set -euo pipefail
        ip link set lo up
        results=$1 bench=$2; shift 2
        emulator=() consumer=()
        while [ "$1" != "--" ]; do emulator+=("$1"); shift; done; shift
        consumer=("$@")
        "${emulator[@]}" arv-fake-gv-camera-0.8 -i 127.0.0.1 >"$results/emulator.log" 2>&1 &
        pid=$!
        trap "kill $pid 2>/dev/null; wait $pid 2>/dev/null || true" EXIT
        MVSIM_GENICAM=127.0.0.1 "${consumer[@]}" "$bench" \
            --benchmark_out="$results/aravis.json" --benchmark_out_format=json
    ' bench "$results" "$bin/aravis_bench" "${emulator_cpu[@]}" -- "${consumer_cpu[@]}"; then
        aravis_note="the run in the private network namespace failed"
    fi
fi

echo "== lxcam grab beside arv-camera-test-0.8 (GenICam emulator)"
genicam_grab_note=""
if ! command -v arv-camera-test-0.8 >/dev/null || ! command -v arv-fake-gv-camera-0.8 >/dev/null; then
    genicam_grab_note="arv-camera-test-0.8 or arv-fake-gv-camera-0.8 (aravis-tools) is missing"
else
    # The emulator on one of the run's CPUs, the two tools on the others.
    IFS=, read -r -a pinned <<<"${LXCAM_BENCH_PINNED:-}"
    pins=()
    if ((${#pinned[@]} >= 3)); then
        pins=(--emulator-cpu "${pinned[2]}" --consumer-cpus "${pinned[0]},${pinned[1]}")
    fi
    unshare_cmd=(unshare -n)
    [ "$(id -u)" -eq 0 ] || unshare_cmd=(unshare -r -n)
    # shellcheck disable=SC2016
    "${unshare_cmd[@]}" bash -c 'set -e; ip link set lo up; exec python3 "$@"' bench \
        bench/genicam_grab_bench.py measure --lxcam "$build/bin/lxcam" \
        --out "$results/genicam_grab.json" "${pins[@]}" ||
        genicam_grab_note="the run in the private network namespace failed"
fi

python3 bench/report.py --results "$results" --build "$build" --out docs/benchmarks.md \
    --aravis-note "$aravis_note"
if [ -z "$genicam_grab_note" ]; then
    python3 bench/genicam_grab_bench.py section --result "$results/genicam_grab.json" \
        --out docs/benchmarks.md
else
    # shellcheck disable=SC2016
    printf '\n## GenICam: `lxcam grab` beside `arv-camera-test-0.8`\n\nNot run: %s.\n' \
        "$genicam_grab_note" >>docs/benchmarks.md
fi
echo "== the viewer beside lxcam"
python3 bench/viewer_bench.py --bin "$build/bin" --out docs/benchmarks.md
echo "== recording with lxcam record, beside dd"
python3 bench/record_bench.py --bin "$build/bin" --work "$build/record-work" --out docs/benchmarks.md \
    --json "$results/record.json"

echo "== Python: cam.frames() beside a C++ host"
if [ -d "$build/python/lxcam" ]; then
    # Debian's interpreter: the one the package was built for, with numpy.
    /usr/bin/python3 bench/python_bench.py --bench "$bin" --build "$build" \
        --python /usr/bin/python3 --out docs/benchmarks.md
else
    printf '\n## Python: `cam.frames()` beside a C++ host\n\nNot run: the Python package was not built (python3-dev, python3-pybind11).\n' >>docs/benchmarks.md
fi
echo "== wrote docs/benchmarks.md"
# The run fails when a goal was missed; the page's Goal rows say which.
missed=$(grep -c -F -- '| **missed** |' docs/benchmarks.md || true)
if ((missed > 0)); then
    echo "== $missed goals missed:"
    grep -F -- '| **missed** |' docs/benchmarks.md | cut -d'|' -f2 | sed 's/^ */   /'
    exit 1
fi
echo "== every goal met"
