#!/usr/bin/env bash
# Builds the "bench" preset, runs every benchmark once and writes docs/benchmarks.md from that
# one run, with the machine it ran on.
#   bash scripts/bench.sh
# The GenICam part runs inside a private network namespace that has loopback only: the
# emulator (arv-fake-gv-camera-0.8) listens on 127.0.0.1 and nothing leaves the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/install.sh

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

python3 bench/report.py --results "$results" --build "$build" --out docs/benchmarks.md \
    --aravis-note "$aravis_note"
echo "== the viewer beside lxcam"
python3 bench/viewer_bench.py --bin "$build/bin" --out docs/benchmarks.md
echo "== recording with lxcam record, beside dd"
python3 bench/record_bench.py --bin "$build/bin" --work "$build/record-work" --out docs/benchmarks.md

echo "== Python: cam.frames() beside a C++ host"
if [ -d "$build/python/lxcam" ]; then
    # Debian's interpreter: the one the package was built for, with numpy.
    /usr/bin/python3 bench/python_bench.py --bench "$bin" --build "$build" \
        --python /usr/bin/python3 --out docs/benchmarks.md
else
    printf '\n## Python: `cam.frames()` beside a C++ host\n\nNot run: the Python package was not built (python3-dev, python3-pybind11).\n' >>docs/benchmarks.md
fi
echo "== wrote docs/benchmarks.md"
